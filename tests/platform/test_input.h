// Input for the key tests, made the way each platform's suite can: on the
// suite's own display, from a connection of the test's own.
#pragma once

#include <cstdint>
#include <functional>

// Once per process; false when no input can be made here.
bool StartTestInput();
// A key by its Windows virtual-key code (the settings file's code on every
// platform), and the scan code the platform reports for it.
void SendTestKey(uint32_t virtualKey, bool down);
uint32_t TestScanCode(uint32_t virtualKey);
// The middle, first and second side buttons, named by their virtual keys
// 4, 5 and 6.
void SendTestButton(uint32_t virtualKey, bool down);
// Runs this thread's event loop until done() holds; false when it never
// does (the bound only keeps a broken run from hanging).
bool PumpTestInputUntil(const std::function<bool()>& done);
