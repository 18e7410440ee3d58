/*
 * Appends hook events whose code is HOOK_ACTION, except pointer moves, to one global list in
 * arrival order, which tests compare whole and clear themselves.
 */
#include "hook_recorder.h"

#include "ptt/ptt.h"

std::vector<HookCall> HookCalls;

namespace {

constexpr uint32_t MSG_MOUSEMOVE = 0x0200;

}  // namespace

void OnKeyboardHookEvent(int32_t code, uint32_t message, uint32_t virtualKey, uint32_t scanCode) {
    if (code == HOOK_ACTION) HookCalls.push_back({false, message, virtualKey, scanCode});
}

void OnMouseHookEvent(int32_t code, uint32_t message, uint32_t mouseData) {
    if (code == HOOK_ACTION && message != MSG_MOUSEMOVE) HookCalls.push_back({true, message, mouseData, 0});
}
