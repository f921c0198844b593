// The output log of the main dialog: a rich edit control that shows the
// newest text on top and keeps about the last hundred lines.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dialog/pv_dialog.h"

namespace kassomat {

// Mouse messages the log swallows (Windows numbering); lParam carries the
// control id, as with the other mouse messages of the dialog layer.
constexpr uint32_t WM_LBUTTONDBLCLK = 0x0203;
constexpr uint32_t WM_MBUTTONDBLCLK = 0x0209;

class COutCtl {
public:
    // Most lines kept before an insertion drops the two oldest.
    static constexpr int MAX_LINES = 100;

    COutCtl() = default;
    explicit COutCtl(pv::dlg::Control* control) : m_control(control) {}

    // Binds the log to the rich edit control of the dialog.
    void attach(pv::dlg::Control* control) { m_control = control; }
    pv::dlg::Control* control() const { return m_control; }

    // Inserts the text at the top of the log. Beyond MAX_LINES lines the two
    // oldest go first. Owner thread of the dialog only.
    void addText(const std::string& text);
    void clear();
    std::string text() const;

    // Pre-translation step of the dialog: true (swallowed) for a double
    // click of the left or middle button on the log.
    bool preTranslate(const pv::dlg::Msg& m) const;

private:
    pv::dlg::Control* m_control = nullptr;
};

} // namespace kassomat
