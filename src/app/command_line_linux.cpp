/*
 * Scans the start-up arguments for switches that need no window, and prints usage, version or
 * complaints as plain text. The three functions share no state and change none of their inputs.
 * Two of them give the caller an answer to act on, while the last only writes to standard error.
 * It needs both the argument array and the joined command line, because a bare switch shows up
 * only as a whole argument, while the override parser takes the joined text.
 */
#include "app/command_line_linux.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "app/shell_state.h"
#include "app/startup.h"
#include "common/text.h"
#include "ptt/ptt.h"

namespace {

constexpr char Usage[] =
    "Usage: harrowmark-voice-overlay [--url=ADDRESS]\n"
    "       harrowmark-voice-overlay --ptt=press|release|toggle\n"
    "       harrowmark-voice-overlay --help | --version\n"
    "\n"
    "Shows the community's voice-chat page in an overlay above your game, with\n"
    "push-to-talk on one key or mouse button (F8 until you bind another).\n"
    "\n"
    "  --url=ADDRESS  show a page served from this machine instead (page\n"
    "                 development): http or https on 127.0.0.1 or localhost\n"
    "  --ptt=press, --ptt=release, --ptt=toggle\n"
    "                 tell the running overlay that push-to-talk is pressed,\n"
    "                 released, or the other of the two, then exit (0; 1 when no\n"
    "                 overlay runs): for the desktop's own key bindings\n"
    "  --help         print this text and exit\n"
    "  --version      print the version and exit\n"
    "\n"
    "Settings: $XDG_CONFIG_HOME/Quarrystone/overlay_settings.txt (edit it only\n"
    "while the overlay is closed).\n"
    "\n"
    "Push-to-talk: in an X11 session, whichever window has the focus. In a\n"
    "Wayland session, through the desktop portal's global shortcuts where the\n"
    "desktop has them (you confirm the shortcut once; keys only), else through\n"
    "XWayland while an X11 window has the focus; without either it is off.\n"
    "A desktop that runs commands on key bindings (sway, Hyprland, GNOME's\n"
    "custom shortcuts) can drive it with --ptt, whichever window has the focus.\n";

constexpr char AcceptedForms[] =
    "http:// or https://, then 127.0.0.1 or localhost, in lower case, then an optional :PORT and path, "
    "as in --url=http://127.0.0.1:8080/overlay/";

}  // namespace

// The first match from left to right wins: "--version --help" prints only the version. Matches are
// exact, so "--help=x" is passed over.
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

// The result points into argv itself, so it is not to be freed.
const char* PttCommandArgument(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (ParsePttArgument(argv[i]) != PttCommand::NoCommand) return argv[i];
    return nullptr;
}

void TellUrlOverrideMistakes(int argc, char** argv, const std::u16string& commandLine) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--url") != 0) continue;
        std::fprintf(stderr,
                     "harrowmark-voice-overlay: \"--url\" without \"=\" is not read: write --url=ADDRESS as one "
                     "argument, with no blank after \"=\"\n");
        // One notice is enough, however often the bare switch is repeated; a "--url=" value is
        // still checked below.
        break;
    }
    // The value as the override reads it: after the first "--url=", up to a blank.
    constexpr std::u16string_view Switch = u"--url=";
    const size_t found = commandLine.find(Switch);
    // Silent when there is no value to judge or the override takes it.
    if (found == std::u16string::npos || ParseUrlOverride(commandLine.c_str()).accepted) return;
    std::u16string_view value = std::u16string_view(commandLine).substr(found + Switch.size());
    value = value.substr(0, value.find(u' '));
    std::fprintf(stderr,
                 "harrowmark-voice-overlay: --url=%s refused%s; the community's page is shown instead. Accepted: %s\n",
                 WideToUtf8(value).c_str(), value.empty() ? " (no address after \"=\")" : "", AcceptedForms);
}
