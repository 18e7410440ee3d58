// Input on the suite's X server beyond what every platform has: any button
// and any keysym. StartTestInput (test_input.h) starts the server.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>

void SendTestXButton(unsigned button, bool down);
void SendTestXKey(KeySym keysym, bool down);
uint32_t TestScanCodeOfKeysym(KeySym keysym);
