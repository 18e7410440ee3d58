// The Linux program's information switches and its word on a mistaken
// --url, before any display is opened, so they work in a terminal without one.
#pragma once

#include <string>

// Prints the usage text for "--help" (or "-h") or the version for
// "--version", to standard output, and returns true: the caller then ends
// with 0. False when the command line holds neither.
bool AnswerInformationSwitches(int argc, char** argv);

// The first --ptt argument (or null): such a start only hands push-to-talk
// to the running overlay.
const char* PttCommandArgument(int argc, char** argv);

// Says on standard error what becomes of a mistaken --url: an argument
// "--url" without "=" (never read), and a --url= value the override refuses
// (then the community's page is shown), with the forms it accepts. The
// override itself drops both without a word; a page author needs the why.
void TellUrlOverrideMistakes(int argc, char** argv, const std::u16string& commandLine);
