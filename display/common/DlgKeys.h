// The operator dialog's key and button model: virtual-key codes to the
// dialog's key codes, key names for the captions, the current button set (up
// to three buttons with a hot key each) and the button last pressed.
#pragma once

#include <string>

#include "display/common/DlgMessages.h"
#include "display/common/EvObj.h"
#include "platform/dialog/pv_dialog.h"

// Key codes.
enum DlgKeyCode {
    KEY_0 = 0,
    KEY_9 = 9,
    KEY_ESC = 10,
    KEY_ENTER = 11,
    KEY_BACKSPACE = 12,
    KEY_DELETE = 13,
    KEY_UP = 14,    // screenlet11 only
    KEY_DOWN = 15,  // screenlet11 only
};

// Button codes.
enum DlgButtonCode {
    BTN_NONE = -1,
    BTN_OK = 10,
    BTN_FINISH = 11,
    BTN_INPUT = 12,
    BTN_REPEAT = 13,
    BTN_YES = 14,
    BTN_NO = 15,
};

class DlgKeys {
public:
    static constexpr int kSlots = 3;

    DlgKeys(pv::dlg::Window* window, DlgEdition edition);
    DlgKeys(const DlgKeys&) = delete;
    DlgKeys& operator=(const DlgKeys&) = delete;

    // Key code of a virtual key, -1 when the key has none.
    int getKeyCode(int virtualKey) const;
    // Selects button set 0 to 7 and posts UWM_DLG_BUTTONS_CHANGED; any other
    // number only clears the buttons.
    void setButtons(int buttonSet);
    // A click on the button of slot 0 to 2.
    void pressButton(int slot);
    // Presses the first slot whose hot key is the key code; false when none.
    bool hotKey(int keyCode);
    // The button pressed since the set was selected, or -1 (waits up to 100 ms).
    int getPressedButton();
    int getButtonCode(int slot) const;
    std::string getHotKeyName(int slot) const;
    static std::string getKeyName(int keyCode);

private:
    pv::dlg::Window* m_window;
    DlgEdition m_edition;
    int m_buttons[kSlots];
    int m_hotKeys[kSlots];
    int m_pressed = BTN_NONE;
    EvObj m_pressedEvent{true, false};
};
