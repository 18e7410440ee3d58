// The Windows entry point: what the process needs before the shell's run.
#include <windows.h>

#include "app/dpi_win.h"
#include "app/lifecycle.h"
#include "app/shell_state.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int) {
    AppInstance = instance;
    // Positions and sizes are physical pixels everywhere in the program.
    EnablePerMonitorDpiAwareness();
    return RunShell(reinterpret_cast<const char16_t*>(commandLine));
}
