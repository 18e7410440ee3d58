// The Linux program's information switches, answered before any display is
// opened, so they work in a terminal without one.
#pragma once

// Prints the usage text for "--help" (or "-h") or the version for
// "--version", to standard output, and returns true: the caller then ends
// with 0. False when the command line holds neither.
bool AnswerInformationSwitches(int argc, char** argv);
