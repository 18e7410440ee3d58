// The one table between X keys and the Windows virtual-key codes that the
// settings file stores, so that a binding means the same key on both
// systems. One row per key, a column per system.
#pragma once

#include <X11/X.h>

#include <cstdint>
#include <span>

struct KeyRow {
    uint32_t virtualKey;  // Windows
    uint32_t evdevCode;   // Linux input (X key code minus 8): the key's place
    KeySym keysym;        // X, level 0 of the usual layouts
    KeySym alsoKeysym;    // X, another level-0 keysym of the same key, or NoSymbol
    const char16_t* name; // shown when the layout gives the key no character
};

std::span<const KeyRow> KeyRows();

// The row of a key: by the keysym at level 0 of the first group (so letters
// and digits follow the layout, as on Windows), else by the key's place;
// null when neither is known.
const KeyRow* FindKeyRow(KeySym levelZero, uint32_t evdevCode);

// X's pointer button of each mouse button a binding can name (its code in
// ptt/ptt.h), and back; 0 when there is none.
uint32_t XButtonOfMouseCode(uint32_t code);
uint32_t MouseCodeOfXButton(uint32_t xButton);
