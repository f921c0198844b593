// An owner-drawn push button with its own colours for three looks: in (held
// down), focus (has the keyboard focus) and out (otherwise).
#pragma once

#include <string>

#include "platform/dialog/pv_dialog.h"

class CButtonST : public pv::dlg::Painter {
public:
    enum {
        BTNST_COLOR_BK_IN = 0,
        BTNST_COLOR_FG_IN,
        BTNST_COLOR_BK_OUT,
        BTNST_COLOR_FG_OUT,
        BTNST_COLOR_BK_FOCUS,
        BTNST_COLOR_FG_FOCUS,
        BTNST_MAX_COLORS
    };
    enum { BTNST_OK = 0, BTNST_INVALIDINDEX = 1 };

    CButtonST();
    ~CButtonST() override;
    CButtonST(const CButtonST&) = delete;
    CButtonST& operator=(const CButtonST&) = delete;

    // Binds the object to a push button of the window and draws it from now on.
    bool subclass(pv::dlg::Window& window, int controlId);
    pv::dlg::Control* control() const { return m_control; }

    // Index 0 to 5; a larger index is refused (BTNST_INVALIDINDEX).
    int setColor(int index, pv::dlg::Colour colour, bool repaint = true);
    pv::dlg::Colour getColor(int index) const;
    void setFlat(bool flat, bool repaint = true);
    bool isFlat() const { return m_flat; }
    bool isDefault() const { return m_isDefault; }

    void paint(pv::dlg::Control& control, pv::dlg::Canvas& canvas) override;

private:
    pv::dlg::Control* m_control = nullptr;
    pv::dlg::Colour m_colours[BTNST_MAX_COLORS];
    bool m_flat = true;
    bool m_isDefault = false;
    bool m_mouseOver = false;
};
