// The run of the shell, the same on every platform: start-up in its fixed
// order, the message loop, then the orderly end. The platform's entry point
// does only what must come before (process-wide settings of its own) and
// returns what RunShell returns.
#pragma once

// Start-up, from the single-instance test to the web view. False when the run
// ends here: exitCode is then 0 (another instance runs, or the update took
// over) or 1 (no window).
bool StartShell(const char16_t* commandLine, int& exitCode);

// After the message loop: the last settings write, the audio thread, the web
// view, the window system and the single-instance claim, in that order.
void EndShell();

// StartShell, the message loop and EndShell; the process's exit code.
int RunShell(const char16_t* commandLine);
