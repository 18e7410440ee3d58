#include "app/command_line_linux.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "app/shell_state.h"
#include "common/text.h"

namespace {

constexpr char Usage[] =
    "Usage: harrowmark-voice-overlay [--url=ADDRESS]\n"
    "       harrowmark-voice-overlay --help | --version\n"
    "\n"
    "Shows the community's voice-chat page in an overlay above your game, with\n"
    "push-to-talk on one key or mouse button (F8 until you bind another).\n"
    "\n"
    "  --url=ADDRESS  show a page served from this machine instead (page\n"
    "                 development): http or https on 127.0.0.1 or localhost\n"
    "  --help         print this text and exit\n"
    "  --version      print the version and exit\n"
    "\n"
    "Settings: $XDG_CONFIG_HOME/Quarrystone/overlay_settings.txt (edit it only\n"
    "while the overlay is closed).\n"
    "\n"
    "Push-to-talk: in an X11 session, whichever window has the focus. In a\n"
    "Wayland session, through the desktop portal's global shortcuts where the\n"
    "desktop has them (you confirm the shortcut once; keys only), else through\n"
    "XWayland while an X11 window has the focus; without either it is off.\n";

}  // namespace

bool AnswerInformationSwitches(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(Usage, stdout);
            return true;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s %s\n", WideToUtf8(AppName).c_str(), WideToUtf8(AppVersion).c_str());
            return true;
        }
    }
    return false;
}
