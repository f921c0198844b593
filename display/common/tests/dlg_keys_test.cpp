/*
 * Checks how DlgKeys turns key presses into button presses. A virtual key becomes a key code that
 * depends on the edition, the button set in force ties key codes to slots, and a slot gives the
 * button that is remembered as pressed. Each test builds its own window and keys, and the window
 * also receives the change messages that setButtons posts.
 */
#include <gtest/gtest.h>

#include "display/common/DlgKeys.h"
#include "operator_window.h"

using namespace pv::dlg;

TEST(DlgKeysMap, VirtualKeysByEdition)
{
    Window w(optest::operatorTemplate());
    DlgKeys newer(&w, DlgEdition::Dialoglet);
    DlgKeys older(&w, DlgEdition::Screenlet11);
    struct Case {
        int vk, dialoglet, screenlet;
    };
    // The editions differ only in virtual keys 38 and 40, which have codes 14 and 15 in
    // Screenlet11 and none (-1) in Dialoglet.
    for (Case c : {Case{65, -1, -1}, Case{46, 13, 13}, Case{38, -1, 14}, Case{40, -1, 15}, Case{48, 0, 0},
                   Case{57, 9, 9}, Case{27, 10, 10}, Case{13, 11, 11}, Case{8, 12, 12}, Case{37, -1, -1}}) {
        EXPECT_EQ(newer.getKeyCode(c.vk), c.dialoglet) << c.vk;
        EXPECT_EQ(older.getKeyCode(c.vk), c.screenlet) << c.vk;
    }
}

TEST(DlgKeysMap, HotKeysPressButtonsOfTheSet)
{
    Window w(optest::operatorTemplate());
    DlgKeys keys(&w, DlgEdition::Dialoglet);
    struct Case {
        int set, key, pressed;
    };
    for (Case c : {Case{5, 1, BTN_YES}, Case{5, 0, BTN_NO}, Case{5, KEY_ENTER, -1}, Case{3, KEY_ESC, BTN_FINISH},
                   Case{3, KEY_ENTER, BTN_OK}, Case{6, KEY_ESC, BTN_FINISH}, Case{7, KEY_ENTER, BTN_INPUT},
                   Case{4, KEY_ENTER, BTN_REPEAT}, Case{2, KEY_ENTER, -1}, Case{0, KEY_ENTER, -1}}) {
        // Setting the buttons also clears the last press. Without that, Enter in set 5 would still
        // show the BTN_NO of the case before it, not -1.
        keys.setButtons(c.set);
        EXPECT_EQ(keys.hotKey(c.key), c.pressed != -1) << c.set << "/" << c.key;
        EXPECT_EQ(keys.getPressedButton(), c.pressed) << c.set << "/" << c.key;
    }
}

TEST(DlgKeysMap, PressedButtonStaysUntilTheNextSet)
{
    Window w(optest::operatorTemplate());
    DlgKeys keys(&w, DlgEdition::Dialoglet);
    keys.setButtons(3);
    keys.pressButton(1);
    EXPECT_EQ(keys.getPressedButton(), BTN_FINISH);
    EXPECT_EQ(keys.getPressedButton(), BTN_FINISH);
    keys.pressButton(2);  // an empty slot
    EXPECT_EQ(keys.getPressedButton(), -1);
    // Makes a real press again, so that the -1 below comes from the new set and not from the empty
    // slot.
    keys.pressButton(0);
    keys.setButtons(1);
    EXPECT_EQ(keys.getPressedButton(), -1);
}

TEST(DlgKeysMap, SetsPostAChangeAndUnknownSetsOnlyClear)
{
    Window w(optest::operatorTemplate());
    DlgKeys keys(&w, DlgEdition::Screenlet11);
    keys.setButtons(6);
    EXPECT_EQ(keys.getButtonCode(0), BTN_YES);
    EXPECT_EQ(keys.getButtonCode(1), BTN_NO);
    EXPECT_EQ(keys.getButtonCode(2), BTN_FINISH);
    EXPECT_EQ(keys.getButtonCode(3), -1);
    keys.setButtons(3);
    // One message each for sets 6 and 3. Counting also uses them up, since the count after set 9
    // is 0.
    EXPECT_EQ(optest::countPosted(w, UWM_DLG_BUTTONS_CHANGED), 2);

    keys.setButtons(9);
    EXPECT_EQ(optest::countPosted(w, UWM_DLG_BUTTONS_CHANGED), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(keys.getButtonCode(i), -1);
    // The hot keys of set 3 are still there, but they press an empty slot.
    EXPECT_TRUE(keys.hotKey(KEY_ENTER));
    EXPECT_EQ(keys.getPressedButton(), -1);
    // -1 is what getKeyCode gives for an unmapped key, so it must match no hot key.
    EXPECT_FALSE(keys.hotKey(-1));
}

TEST(DlgKeysMap, KeyNames)
{
    Window w(optest::operatorTemplate());
    DlgKeys keys(&w, DlgEdition::Dialoglet);
    keys.setButtons(6);
    EXPECT_EQ(keys.getHotKeyName(0), "1");
    EXPECT_EQ(keys.getHotKeyName(1), "0");
    EXPECT_EQ(keys.getHotKeyName(2), "Esc");
    keys.setButtons(3);
    EXPECT_EQ(keys.getHotKeyName(0), "Ввод");
    // Holds only if narrow literals are compiled to cp1251, one byte for each letter.
    EXPECT_EQ(keys.getHotKeyName(0), "\xC2\xE2\xEE\xE4");  // cp1251
    EXPECT_EQ(keys.getHotKeyName(2), "");
    EXPECT_EQ(keys.getHotKeyName(3), "");
    EXPECT_EQ(keys.getHotKeyName(-1), "");
    EXPECT_EQ(DlgKeys::getKeyName(12), "Забой");
    EXPECT_EQ(DlgKeys::getKeyName(13), "Уд.");
    // Code 14 is a valid key in Screenlet11, yet it has no name.
    EXPECT_EQ(DlgKeys::getKeyName(14), "");
    EXPECT_EQ(DlgKeys::getKeyName(16), "");
    EXPECT_EQ(DlgKeys::getKeyName(-1), "");
}
