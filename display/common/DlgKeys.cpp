/*
 * Translates virtual keys and keeps the state of the current button set. setButtons loads the
 * codes and hot keys of a set and forgets the last press; pressButton and hotKey then record a
 * button and signal m_pressedEvent. getPressedButton reads that record, so it gives a button only
 * after one of the two has run.
 */
#include "display/common/DlgKeys.h"

namespace dlg = pv::dlg;

namespace {

struct VkRow {
    int vk;
    int key;
    bool screenletOnly;
};

constexpr VkRow kVirtualKeys[] = {
    {'0', 0, false}, {'1', 1, false}, {'2', 2, false}, {'3', 3, false},       {'4', 4, false},
    {'5', 5, false}, {'6', 6, false}, {'7', 7, false}, {'8', 8, false},       {'9', 9, false},
    {dlg::VK_ESCAPE, KEY_ESC, false}, {dlg::VK_RETURN, KEY_ENTER, false},     {dlg::VK_BACK, KEY_BACKSPACE, false},
    {dlg::VK_DELETE, KEY_DELETE, false}, {dlg::VK_UP, KEY_UP, true},          {dlg::VK_DOWN, KEY_DOWN, true},
};

constexpr const char* kKeyNames[16] = {"0", "1", "2", "3", "4", "5", "6", "7",
                                       "8", "9", "Esc", "Ввод", "Забой", "Уд.", "", ""};

// Hot key of each button code: the digits themselves, then the buttons.
constexpr int kHotKeyOf[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, KEY_ENTER, KEY_ESC, KEY_ENTER, KEY_ENTER, 1, 0};

// Row 3 gives OK and Finish, which kHotKeyOf puts on Enter and Esc; row 5 gives Yes and No on the
// digits 1 and 0.
constexpr int kButtonSets[8][DlgKeys::kSlots] = {
    {BTN_NONE, BTN_NONE, BTN_NONE},     {BTN_OK, BTN_NONE, BTN_NONE},   {BTN_FINISH, BTN_NONE, BTN_NONE},
    {BTN_OK, BTN_FINISH, BTN_NONE},     {BTN_REPEAT, BTN_FINISH, BTN_NONE}, {BTN_YES, BTN_NO, BTN_NONE},
    {BTN_YES, BTN_NO, BTN_FINISH},      {BTN_INPUT, BTN_NONE, BTN_NONE},
};

}  // namespace

DlgKeys::DlgKeys(dlg::Window* window, DlgEdition edition) : m_window(window), m_edition(edition)
{
    for (int i = 0; i < kSlots; ++i)
        m_buttons[i] = m_hotKeys[i] = -1;
}

int DlgKeys::getKeyCode(int virtualKey) const
{
    for (const VkRow& r : kVirtualKeys)
        if (r.vk == virtualKey && (!r.screenletOnly || m_edition == DlgEdition::Screenlet11))
            return r.key;
    return -1;
}

void DlgKeys::setButtons(int buttonSet)
{
    for (int i = 0; i < kSlots; ++i)
        m_buttons[i] = -1;
    m_pressed = BTN_NONE;
    if (buttonSet < 0 || buttonSet > 7)
        return;
    for (int i = 0; i < kSlots; ++i) {
        m_buttons[i] = kButtonSets[buttonSet][i];
        m_hotKeys[i] = m_buttons[i] >= 0 ? kHotKeyOf[m_buttons[i]] : -1;
    }
    // Without the reset, a press from the previous set would count as a press of the new one.
    m_pressedEvent.reset();
    if (m_window)
        m_window->post(UWM_DLG_BUTTONS_CHANGED, 0, 0);
}

void DlgKeys::pressButton(int slot)
{
    if (slot < 0 || slot >= kSlots)
        return;
    m_pressed = m_buttons[slot];
    m_pressedEvent.set();
}

bool DlgKeys::hotKey(int keyCode)
{
    // Empty slots hold -1 as their hot key, so a key without a code would otherwise match one of
    // them.
    if (keyCode < 0)
        return false;
    for (int i = 0; i < kSlots; ++i) {
        if (m_hotKeys[i] == keyCode) {
            m_pressed = m_buttons[i];
            m_pressedEvent.set();
            return true;
        }
    }
    return false;
}

// Reading does not use up the press: the event is manual reset and stays set until setButtons
// resets it.
int DlgKeys::getPressedButton() { return m_pressedEvent.isSignalled() ? m_pressed : BTN_NONE; }

int DlgKeys::getButtonCode(int slot) const { return slot >= 0 && slot < kSlots ? m_buttons[slot] : -1; }

std::string DlgKeys::getHotKeyName(int slot) const
{
    if (slot < 0 || slot >= kSlots)
        return std::string();
    return getKeyName(m_hotKeys[slot]);
}

std::string DlgKeys::getKeyName(int keyCode)
{
    return keyCode >= 0 && keyCode < 16 ? kKeyNames[keyCode] : "";
}
