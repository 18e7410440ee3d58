// The key table between X and Windows.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <linux/input-event-codes.h>

#include <set>
#include <string>

#include "ptt/keymap_x11.h"

namespace {

// Turns a missing row into 0, so the cases below can expect 0 for a key the table does not know.
// That works only while no row carries 0 itself, which EveryKeyAppearsOnce checks.
uint32_t VirtualKey(KeySym keysym, uint32_t evdevCode) {
    const KeyRow* row = FindKeyRow(keysym, evdevCode);
    return row == nullptr ? 0 : row->virtualKey;
}

}  // namespace

TEST(KeymapX11, FunctionKeysLettersAndDigits) {
    // Place 0 leaves the keysym alone to decide. The last round, n = 23, asks for XK_F24 and
    // expects 0x70 + 23 = 0x87.
    for (uint32_t n = 0; n < 24; ++n) {
        EXPECT_EQ(VirtualKey(XK_F1 + n, 0), 0x70 + n) << "F" << n + 1;
    }
    // Both cases of a letter must give the same key: for n = 1, XK_b and XK_B both expect 0x42.
    for (uint32_t n = 0; n < 26; ++n) {
        EXPECT_EQ(VirtualKey(XK_a + n, 0), 0x41 + n);
        EXPECT_EQ(VirtualKey(XK_A + n, 0), 0x41 + n);
    }
    for (uint32_t n = 0; n < 10; ++n) EXPECT_EQ(VirtualKey(XK_0 + n, 0), 0x30 + n);
}

TEST(KeymapX11, ModifiersKeypadAndPlaces) {
    // Each case gives keysym and place together, so the table's order of preference shows: XK_a on
    // KEY_Q must give 0x41, not the 0x51 of the letter Q.
    static const struct {
        KeySym keysym;
        uint32_t evdevCode;
        uint32_t virtualKey;
    } cases[] = {
        {XK_Shift_L, 0, 0xA0},
        {XK_Shift_R, 0, 0xA1},
        {XK_Control_L, 0, 0xA2},
        {XK_Control_R, 0, 0xA3},
        {XK_Alt_L, 0, 0xA4},
        {XK_Alt_R, 0, 0xA5},
        {XK_ISO_Level3_Shift, KEY_RIGHTALT, 0xA5},  // AltGr layouts
        // The keypad stays the keypad with Num Lock off.
        {XK_KP_Insert, KEY_KP0, 0x60},
        {XK_KP_0, KEY_KP0, 0x60},
        {XK_KP_End, KEY_KP1, 0x61},
        {XK_KP_Prior, KEY_KP9, 0x69},
        {XK_KP_Delete, KEY_KPDOT, 0x6E},
        {XK_KP_Enter, KEY_KPENTER, 0x0D},
        {XK_Insert, KEY_INSERT, 0x2D},
        {XK_Prior, KEY_PAGEUP, 0x21},
        // The layout decides letters: a French layout's "a" sits on Q.
        {XK_a, KEY_Q, 0x41},
        // A keysym outside the table: the key's place decides.
        {XK_udiaeresis, KEY_LEFTBRACE, 0xDB},
        {XK_ampersand, KEY_1, 0x31},
        {NoSymbol, KEY_F8, 0x77},
        // Neither known: no virtual key.
        {XK_udiaeresis, 0, 0},
        {NoSymbol, KEY_MACRO, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VirtualKey(c.keysym, c.evdevCode), c.virtualKey) << XKeysymToString(c.keysym);
    }
}

TEST(KeymapX11, EveryKeyAppearsOnce) {
    // One set takes both keysym columns, so a keysym that is the first of one row and the second
    // of another fails too.
    std::set<KeySym> keysyms;
    std::set<uint32_t> places;
    for (const KeyRow& row : KeyRows()) {
        EXPECT_TRUE(keysyms.insert(row.keysym).second) << XKeysymToString(row.keysym);
        // NoSymbol means the row has no second keysym; inserting it would make the second such row
        // look like a duplicate.
        if (row.alsoKeysym != NoSymbol) {
            EXPECT_TRUE(keysyms.insert(row.alsoKeysym).second) << XKeysymToString(row.alsoKeysym);
        }
        EXPECT_TRUE(places.insert(row.evdevCode).second) << row.evdevCode;
        EXPECT_TRUE(row.virtualKey >= 1 && row.virtualKey <= 254);
        EXPECT_NE(std::u16string(row.name), u"");
    }
}
