// A static control that paints itself: its own text colour, background brush
// and font (face, size, weight). The dialog uses it for captions, values and
// the message line.
#pragma once

#include <string>

#include "platform/dialog/pv_dialog.h"

class CLabel : public pv::dlg::Painter {
public:
    CLabel();
    ~CLabel() override;
    CLabel(const CLabel&) = delete;
    CLabel& operator=(const CLabel&) = delete;

    // Binds the object to a static control of the window; the label starts
    // from the control's font.
    bool subclass(pv::dlg::Window& window, int controlId);
    pv::dlg::Control* control() const { return m_control; }

    // Fill mode 0 makes a solid brush of the first colour.
    virtual CLabel& setBkColor(pv::dlg::Colour colour, pv::dlg::Colour second = 0, int fillMode = 0);
    virtual CLabel& setTextColor(pv::dlg::Colour colour);
    virtual CLabel& setText(const std::string& text);
    virtual CLabel& setFontBold(bool bold);
    virtual CLabel& setFontSize(int points);
    virtual CLabel& flashText(bool on);

    void paint(pv::dlg::Control& control, pv::dlg::Canvas& canvas) override;

    pv::dlg::Colour getTextColor() const { return m_textColour; }
    bool hasBrush() const { return m_hasBrush; }
    pv::dlg::Colour getBrushColor() const { return m_brush; }
    const pv::dlg::FontDesc& getFont() const { return m_font; }
    bool isFlashing() const { return m_flashText; }

private:
    void repaint();

    pv::dlg::Control* m_control = nullptr;
    pv::dlg::Colour m_textColour;
    pv::dlg::Colour m_bkColour = 0;
    pv::dlg::Colour m_bkSecond = 0;
    int m_fillMode = 0;
    bool m_hasBrush = false;
    pv::dlg::Colour m_brush = 0;
    pv::dlg::FontDesc m_font;
    bool m_flashText = false;
};

// The dialog's input line: a label in every respect.
class InputLine : public CLabel {
};
