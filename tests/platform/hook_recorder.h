// Stand-ins for the core's hook decisions: the key tests see exactly what
// the platform's hooks passed on (button events; pointer moves are noise).
#pragma once

#include <cstdint>
#include <vector>

struct HookCall {
    bool mouse;
    uint32_t message;
    uint32_t code;  // virtual key, or the mouse data
    uint32_t scanCode;
    bool operator==(const HookCall&) const = default;
};

extern std::vector<HookCall> HookCalls;
