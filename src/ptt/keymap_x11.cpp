/*
 * Translates between X input and the Windows codes that bindings are stored in, for keys and for
 * mouse buttons. Both halves work alike: a constant table is scanned from the top and the first
 * matching row answers, so nothing has to be set up first and no state changes between calls. Keys
 * are looked up in two passes, by keysym and then by physical place, and the whole key table can
 * also be handed out for searches by other columns. Mouse buttons use a much smaller table that is
 * read in either direction. A failed lookup gives null for a key and 0 for a button.
 */
#include "ptt/keymap_x11.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <linux/input-event-codes.h>

#include "ptt/ptt.h"

namespace {

// Keypad keys are one virtual key each whatever Num Lock says: level 0 of
// the 0 key is KP_Insert, but the row is VK_NUMPAD0, never VK_INSERT, so a
// keypad binding does not also fire on the Insert key.
constexpr KeyRow Rows[] = {
    {0x08, KEY_BACKSPACE, XK_BackSpace, NoSymbol, u"Backspace"},
    {0x09, KEY_TAB, XK_Tab, XK_ISO_Left_Tab, u"Tab"},
    {0x0D, KEY_ENTER, XK_Return, NoSymbol, u"Enter"},
    {0x0D, KEY_KPENTER, XK_KP_Enter, NoSymbol, u"Num Enter"},
    {0x13, KEY_PAUSE, XK_Pause, XK_Break, u"Pause"},
    {0x14, KEY_CAPSLOCK, XK_Caps_Lock, NoSymbol, u"Caps Lock"},
    {0x1B, KEY_ESC, XK_Escape, NoSymbol, u"Esc"},
    {0x20, KEY_SPACE, XK_space, NoSymbol, u"Space"},
    {0x21, KEY_PAGEUP, XK_Prior, NoSymbol, u"Page Up"},
    {0x22, KEY_PAGEDOWN, XK_Next, NoSymbol, u"Page Down"},
    {0x23, KEY_END, XK_End, NoSymbol, u"End"},
    {0x24, KEY_HOME, XK_Home, NoSymbol, u"Home"},
    {0x25, KEY_LEFT, XK_Left, NoSymbol, u"Left"},
    {0x26, KEY_UP, XK_Up, NoSymbol, u"Up"},
    {0x27, KEY_RIGHT, XK_Right, NoSymbol, u"Right"},
    {0x28, KEY_DOWN, XK_Down, NoSymbol, u"Down"},
    {0x2C, KEY_SYSRQ, XK_Print, XK_Sys_Req, u"Print Screen"},
    {0x2D, KEY_INSERT, XK_Insert, NoSymbol, u"Insert"},
    {0x2E, KEY_DELETE, XK_Delete, NoSymbol, u"Delete"},
    {0x30, KEY_0, XK_0, NoSymbol, u"0"},
    {0x31, KEY_1, XK_1, NoSymbol, u"1"},
    {0x32, KEY_2, XK_2, NoSymbol, u"2"},
    {0x33, KEY_3, XK_3, NoSymbol, u"3"},
    {0x34, KEY_4, XK_4, NoSymbol, u"4"},
    {0x35, KEY_5, XK_5, NoSymbol, u"5"},
    {0x36, KEY_6, XK_6, NoSymbol, u"6"},
    {0x37, KEY_7, XK_7, NoSymbol, u"7"},
    {0x38, KEY_8, XK_8, NoSymbol, u"8"},
    {0x39, KEY_9, XK_9, NoSymbol, u"9"},
    {0x41, KEY_A, XK_a, XK_A, u"A"},
    {0x42, KEY_B, XK_b, XK_B, u"B"},
    {0x43, KEY_C, XK_c, XK_C, u"C"},
    {0x44, KEY_D, XK_d, XK_D, u"D"},
    {0x45, KEY_E, XK_e, XK_E, u"E"},
    {0x46, KEY_F, XK_f, XK_F, u"F"},
    {0x47, KEY_G, XK_g, XK_G, u"G"},
    {0x48, KEY_H, XK_h, XK_H, u"H"},
    {0x49, KEY_I, XK_i, XK_I, u"I"},
    {0x4A, KEY_J, XK_j, XK_J, u"J"},
    {0x4B, KEY_K, XK_k, XK_K, u"K"},
    {0x4C, KEY_L, XK_l, XK_L, u"L"},
    {0x4D, KEY_M, XK_m, XK_M, u"M"},
    {0x4E, KEY_N, XK_n, XK_N, u"N"},
    {0x4F, KEY_O, XK_o, XK_O, u"O"},
    {0x50, KEY_P, XK_p, XK_P, u"P"},
    {0x51, KEY_Q, XK_q, XK_Q, u"Q"},
    {0x52, KEY_R, XK_r, XK_R, u"R"},
    {0x53, KEY_S, XK_s, XK_S, u"S"},
    {0x54, KEY_T, XK_t, XK_T, u"T"},
    {0x55, KEY_U, XK_u, XK_U, u"U"},
    {0x56, KEY_V, XK_v, XK_V, u"V"},
    {0x57, KEY_W, XK_w, XK_W, u"W"},
    {0x58, KEY_X, XK_x, XK_X, u"X"},
    {0x59, KEY_Y, XK_y, XK_Y, u"Y"},
    {0x5A, KEY_Z, XK_z, XK_Z, u"Z"},
    {0x5B, KEY_LEFTMETA, XK_Super_L, NoSymbol, u"Left Windows"},
    {0x5C, KEY_RIGHTMETA, XK_Super_R, NoSymbol, u"Right Windows"},
    {0x5D, KEY_COMPOSE, XK_Menu, NoSymbol, u"Menu"},
    {0x60, KEY_KP0, XK_KP_0, XK_KP_Insert, u"Num 0"},
    {0x61, KEY_KP1, XK_KP_1, XK_KP_End, u"Num 1"},
    {0x62, KEY_KP2, XK_KP_2, XK_KP_Down, u"Num 2"},
    {0x63, KEY_KP3, XK_KP_3, XK_KP_Next, u"Num 3"},
    {0x64, KEY_KP4, XK_KP_4, XK_KP_Left, u"Num 4"},
    {0x65, KEY_KP5, XK_KP_5, XK_KP_Begin, u"Num 5"},
    {0x66, KEY_KP6, XK_KP_6, XK_KP_Right, u"Num 6"},
    {0x67, KEY_KP7, XK_KP_7, XK_KP_Home, u"Num 7"},
    {0x68, KEY_KP8, XK_KP_8, XK_KP_Up, u"Num 8"},
    {0x69, KEY_KP9, XK_KP_9, XK_KP_Prior, u"Num 9"},
    {0x6A, KEY_KPASTERISK, XK_KP_Multiply, NoSymbol, u"Num *"},
    {0x6B, KEY_KPPLUS, XK_KP_Add, NoSymbol, u"Num +"},
    {0x6C, KEY_KPCOMMA, XK_KP_Separator, NoSymbol, u"Num ,"},
    {0x6D, KEY_KPMINUS, XK_KP_Subtract, NoSymbol, u"Num -"},
    {0x6E, KEY_KPDOT, XK_KP_Decimal, XK_KP_Delete, u"Num Del"},
    {0x6F, KEY_KPSLASH, XK_KP_Divide, NoSymbol, u"Num /"},
    {0x70, KEY_F1, XK_F1, NoSymbol, u"F1"},
    {0x71, KEY_F2, XK_F2, NoSymbol, u"F2"},
    {0x72, KEY_F3, XK_F3, NoSymbol, u"F3"},
    {0x73, KEY_F4, XK_F4, NoSymbol, u"F4"},
    {0x74, KEY_F5, XK_F5, NoSymbol, u"F5"},
    {0x75, KEY_F6, XK_F6, NoSymbol, u"F6"},
    {0x76, KEY_F7, XK_F7, NoSymbol, u"F7"},
    {0x77, KEY_F8, XK_F8, NoSymbol, u"F8"},
    {0x78, KEY_F9, XK_F9, NoSymbol, u"F9"},
    {0x79, KEY_F10, XK_F10, NoSymbol, u"F10"},
    {0x7A, KEY_F11, XK_F11, NoSymbol, u"F11"},
    {0x7B, KEY_F12, XK_F12, NoSymbol, u"F12"},
    {0x7C, KEY_F13, XK_F13, NoSymbol, u"F13"},
    {0x7D, KEY_F14, XK_F14, NoSymbol, u"F14"},
    {0x7E, KEY_F15, XK_F15, NoSymbol, u"F15"},
    {0x7F, KEY_F16, XK_F16, NoSymbol, u"F16"},
    {0x80, KEY_F17, XK_F17, NoSymbol, u"F17"},
    {0x81, KEY_F18, XK_F18, NoSymbol, u"F18"},
    {0x82, KEY_F19, XK_F19, NoSymbol, u"F19"},
    {0x83, KEY_F20, XK_F20, NoSymbol, u"F20"},
    {0x84, KEY_F21, XK_F21, NoSymbol, u"F21"},
    {0x85, KEY_F22, XK_F22, NoSymbol, u"F22"},
    {0x86, KEY_F23, XK_F23, NoSymbol, u"F23"},
    {0x87, KEY_F24, XK_F24, NoSymbol, u"F24"},
    {0x90, KEY_NUMLOCK, XK_Num_Lock, NoSymbol, u"Num Lock"},
    {0x91, KEY_SCROLLLOCK, XK_Scroll_Lock, NoSymbol, u"Scroll Lock"},
    {0xA0, KEY_LEFTSHIFT, XK_Shift_L, NoSymbol, u"Shift"},
    {0xA1, KEY_RIGHTSHIFT, XK_Shift_R, NoSymbol, u"Right Shift"},
    {0xA2, KEY_LEFTCTRL, XK_Control_L, NoSymbol, u"Ctrl"},
    {0xA3, KEY_RIGHTCTRL, XK_Control_R, NoSymbol, u"Right Ctrl"},
    {0xA4, KEY_LEFTALT, XK_Alt_L, XK_Meta_L, u"Alt"},
    {0xA5, KEY_RIGHTALT, XK_Alt_R, XK_ISO_Level3_Shift, u"Right Alt"},
    {0xAD, KEY_MUTE, XF86XK_AudioMute, NoSymbol, u"Mute"},
    {0xAE, KEY_VOLUMEDOWN, XF86XK_AudioLowerVolume, NoSymbol, u"Volume Down"},
    {0xAF, KEY_VOLUMEUP, XF86XK_AudioRaiseVolume, NoSymbol, u"Volume Up"},
    {0xB0, KEY_NEXTSONG, XF86XK_AudioNext, NoSymbol, u"Next Track"},
    {0xB1, KEY_PREVIOUSSONG, XF86XK_AudioPrev, NoSymbol, u"Previous Track"},
    {0xB2, KEY_STOPCD, XF86XK_AudioStop, NoSymbol, u"Stop"},
    {0xB3, KEY_PLAYPAUSE, XF86XK_AudioPlay, NoSymbol, u"Play/Pause"},
    {0xBA, KEY_SEMICOLON, XK_semicolon, NoSymbol, u";"},
    {0xBB, KEY_EQUAL, XK_equal, NoSymbol, u"="},
    {0xBC, KEY_COMMA, XK_comma, NoSymbol, u","},
    {0xBD, KEY_MINUS, XK_minus, NoSymbol, u"-"},
    {0xBE, KEY_DOT, XK_period, NoSymbol, u"."},
    {0xBF, KEY_SLASH, XK_slash, NoSymbol, u"/"},
    {0xC0, KEY_GRAVE, XK_grave, NoSymbol, u"`"},
    {0xDB, KEY_LEFTBRACE, XK_bracketleft, NoSymbol, u"["},
    {0xDC, KEY_BACKSLASH, XK_backslash, NoSymbol, u"\\"},
    {0xDD, KEY_RIGHTBRACE, XK_bracketright, NoSymbol, u"]"},
    {0xDE, KEY_APOSTROPHE, XK_apostrophe, NoSymbol, u"'"},
    {0xE2, KEY_102ND, XK_less, NoSymbol, u"<"},
};

}  // namespace

// The span views the static table, so it and pointers to its rows stay valid for the whole run.
// Rows ascend by virtual key, but that column is not unique: 0x0D belongs to both Enter and Num
// Enter. A search by virtual key that stops at its first match sees only the main Enter key.
std::span<const KeyRow> KeyRows() { return Rows; }

// The keysym pass must finish before the place is tried. On a French layout the key at KEY_A gives
// XK_q and must find the Q row; a single loop testing both columns would stop earlier, at the A
// row, because its place matches. The returned row belongs to the table and is not to be freed.
const KeyRow* FindKeyRow(KeySym levelZero, uint32_t evdevCode) {
    if (levelZero != NoSymbol) {
        // NoSymbol has to be kept out of this loop: it fills the second keysym column of many
        // rows, so a key without a keysym would match the first one, Backspace.
        for (const KeyRow& row : Rows) {
            if (row.keysym == levelZero || row.alsoKeysym == levelZero) return &row;
        }
    }
    // Reached when the layout puts a symbol at level 0 that no row lists. The French 1 key gives
    // XK_ampersand there; its X key code 10 less 8 is KEY_1, so it still becomes 0x31.
    for (const KeyRow& row : Rows) {
        if (row.evdevCode == evdevCode) return &row;
    }
    // A key such as KEY_CALC with its calculator keysym ends here, so callers must test the result
    // before using it.
    return nullptr;
}

namespace {

// The two numberings overlap: 4 is the first side button as a binding code but a wheel step as an
// X button. Both are plain uint32_t, so the compiler does not catch a mix-up.
struct ButtonRow {
    uint32_t xButton;
    // The value held in bind_code when the binding is a mouse button.
    uint32_t mouseCode;
};

// Left, right and the wheel are never bound.
constexpr ButtonRow ButtonRows[] = {{2, MOUSE_MIDDLE}, {8, MOUSE_X1}, {9, MOUSE_X2}};

}  // namespace

// MOUSE_X1, which is 4, gives X button 8; a code outside the table, such as 1, gives 0.
uint32_t XButtonOfMouseCode(uint32_t code) {
    for (const ButtonRow& row : ButtonRows)
        if (row.mouseCode == code) return row.xButton;
    // X numbers real buttons from 1, but 0 is also its AnyButton, so test for 0 before passing the
    // result to a button grab.
    return 0;
}

// An exact inverse for the listed buttons, since neither column repeats a value: 9 gives MOUSE_X2,
// which maps back to 9. Buttons 1 and 3 to 7 give 0.
uint32_t MouseCodeOfXButton(uint32_t xButton) {
    for (const ButtonRow& row : ButtonRows)
        if (row.xButton == xButton) return row.mouseCode;
    // No binding code is 0, so this cannot be mistaken for a button.
    return 0;
}
