/*
 * Paints a static control with its own colours and font. subclass copies the control's font and
 * installs the object as painter; the setters then update the label's fields, pass most values on
 * to the control and request a repaint. paint uses the label's colours and font but takes text and
 * alignment from the control, which must outlive the label.
 */
#include "display/common/CLabel.h"

#include "platform/dialog/pv_dlg_canvas.h"

namespace dlg = pv::dlg;

CLabel::CLabel() : m_textColour(dlg::sysColour(dlg::COLOR_WINDOWTEXT)) {}

CLabel::~CLabel()
{
    if (m_control && m_control->painter() == this)
        m_control->setPainter(nullptr);
}

bool CLabel::subclass(dlg::Window& window, int controlId)
{
    m_control = window.control(controlId);
    if (!m_control)
        return false;
    // Starting from a fresh description keeps the default face when the control names none, and
    // drops font settings made before binding.
    m_font = dlg::FontDesc();
    if (!m_control->fontFace().empty())
        m_font.face = m_control->fontFace();
    m_font.height = dlg::pointsToHeight(m_control->pointSize());
    m_font.weight = m_control->bold() ? 700 : 400;
    m_control->setPainter(this);
    return true;
}

void CLabel::repaint()
{
    if (m_control)
        m_control->invalidate();
}

CLabel& CLabel::setBkColor(dlg::Colour colour, dlg::Colour second, int fillMode)
{
    m_bkColour = colour;
    m_bkSecond = second;
    m_fillMode = fillMode;
    // Only fill mode 0 yields a brush. With other modes the colours are just stored, and paint
    // falls back to the button face colour.
    m_hasBrush = false;
    if (fillMode == 0) {
        m_brush = colour;
        m_hasBrush = true;
        if (m_control)
            m_control->setBackground(colour);
    }
    repaint();
    return *this;
}

CLabel& CLabel::setTextColor(dlg::Colour colour)
{
    m_textColour = colour;
    if (m_control)
        m_control->setTextColour(colour);
    repaint();
    return *this;
}

CLabel& CLabel::setText(const std::string& text)
{
    // The label keeps no copy of the text, so it has to be bound before a text is set.
    if (m_control) {
        m_control->setText(text);
        repaint();
    }
    return *this;
}

CLabel& CLabel::setFontBold(bool bold)
{
    m_font.weight = bold ? 700 : 400;
    if (m_control)
        m_control->setBold(bold);
    repaint();
    return *this;
}

CLabel& CLabel::setFontSize(int points)
{
    // A font of that size with the label's face gives the height and width;
    // weight and the rest of the description stay.
    dlg::FontDesc sized;
    sized.face = m_font.face;
    sized.height = dlg::pointsToHeight(points);
    sized.width = 0;
    m_font.height = sized.height;
    m_font.width = sized.width;
    if (m_control)
        m_control->setPointSize(points);
    repaint();
    return *this;
}

CLabel& CLabel::flashText(bool on)
{
    m_flashText = on;
    repaint();
    return *this;
}

void CLabel::paint(dlg::Control& control, dlg::Canvas& canvas)
{
    dlg::Rect r = control.clientRect();
    canvas.fillRect(r, m_hasBrush ? m_brush : dlg::sysColour(dlg::COLOR_BTNFACE));
    const std::string& text = control.text();
    uint32_t align = dlg::DT_LEFT;
    switch (control.style() & dlg::kAlignMask) {
    case dlg::kAlignCenter: align = dlg::DT_CENTER; break;
    case dlg::kAlignRight: align = dlg::DT_RIGHT; break;
    default: break;
    }
    uint32_t format = align | dlg::DT_WORDBREAK;
    if (control.style() & dlg::kCenterImage) {
        // Vertical centring works only together with single-line drawing, so a text with a line
        // break is drawn from the top, without word wrapping.
        if (text.find("\r\n") == std::string::npos)
            format = align | dlg::DT_SINGLELINE | dlg::DT_VCENTER;
        else
            format = align;
    }
    if (text.find('\t') != std::string::npos)
        format |= dlg::DT_EXPANDTABS;
    canvas.drawText(r, text, m_textColour, m_font, format);
}
