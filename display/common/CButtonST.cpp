/*
 * Takes over the painting of a push button and draws it in configurable colours. subclass finds
 * the control and installs the object as its painter; from then on paint reads the control's state
 * at each drawing and picks one background and text pair from the colour table. The setters change
 * stored values and ask for a repaint, and they also work before a control is bound. The control
 * is not owned and must still exist when the object is destroyed.
 */
#include "display/common/CButtonST.h"

namespace dlg = pv::dlg;

CButtonST::CButtonST()
{
    for (int i = 0; i < BTNST_MAX_COLORS; i += 2) {
        // Even indexes hold backgrounds and the odd index after each holds its text colour; paint
        // relies on this pairing.
        m_colours[i] = dlg::sysColour(dlg::COLOR_BTNFACE);
        m_colours[i + 1] = dlg::sysColour(dlg::COLOR_BTNTEXT);
    }
}

CButtonST::~CButtonST()
{
    // Without this the control would keep a pointer to a dead painter. The comparison leaves alone
    // a painter installed since.
    if (m_control && m_control->painter() == this)
        m_control->setPainter(nullptr);
}

bool CButtonST::subclass(dlg::Window& window, int controlId)
{
    m_control = window.control(controlId);
    if (!m_control)
        return false;
    m_isDefault = (m_control->style() & dlg::kDefaultButton) != 0;
    m_control->setPainter(this);
    return true;
}

int CButtonST::setColor(int index, dlg::Colour colour, bool repaint)
{
    if (index < 0 || index >= BTNST_MAX_COLORS)
        return BTNST_INVALIDINDEX;
    m_colours[index] = colour;
    if (repaint && m_control)
        m_control->invalidate();
    return BTNST_OK;
}

dlg::Colour CButtonST::getColor(int index) const
{
    return index >= 0 && index < BTNST_MAX_COLORS ? m_colours[index] : 0;
}

void CButtonST::setFlat(bool flat, bool repaint)
{
    m_flat = flat;
    if (repaint && m_control)
        m_control->invalidate();
}

void CButtonST::paint(dlg::Control& control, dlg::Canvas& canvas)
{
    const dlg::DrawItemState st = control.drawItemState();
    const bool pressed = st.selected;
    const bool focused = st.focus;
    dlg::Rect r = control.clientRect();

    // Background, inside a black frame when the button has the focus or is
    // the default one.
    if (!m_flat && (focused || m_isDefault)) {
        canvas.frameRect(r, dlg::rgb(0, 0, 0));
        // Shrinks the area so that the fill and the edge do not cover the frame.
        r = r.inflated(-1);
    }
    // Pressed wins over focus. A button that only has the focus gets index 4 for the background
    // and 5, look + 1, for the caption.
    int look = (m_mouseOver || pressed) ? BTNST_COLOR_BK_IN : focused ? BTNST_COLOR_BK_FOCUS : BTNST_COLOR_BK_OUT;
    canvas.fillRect(r, m_colours[look]);

    // Edge.
    if (!m_flat) {
        if (pressed) {
            canvas.frameRect(r, dlg::sysColour(dlg::COLOR_BTNSHADOW));
        } else {
            const int x0 = r.x, y0 = r.y, x1 = r.x + r.w - 1, y1 = r.y + r.h - 1;
            canvas.line(x0, y0, x1, y0, dlg::sysColour(dlg::COLOR_BTNHIGHLIGHT));
            canvas.line(x0, y0, x0, y1, dlg::sysColour(dlg::COLOR_BTNHIGHLIGHT));
            canvas.line(x0 + 1, y0 + 1, x1 - 1, y0 + 1, dlg::sysColour(dlg::COLOR_3DLIGHT));
            canvas.line(x0 + 1, y0 + 1, x0 + 1, y1 - 1, dlg::sysColour(dlg::COLOR_3DLIGHT));
            canvas.line(x0, y1, x1 + 1, y1, dlg::sysColour(dlg::COLOR_3DDKSHADOW));
            canvas.line(x1, y0, x1, y1, dlg::sysColour(dlg::COLOR_3DDKSHADOW));
            canvas.line(x0 + 1, y1 - 1, x1, y1 - 1, dlg::sysColour(dlg::COLOR_BTNSHADOW));
            canvas.line(x1 - 1, y0 + 1, x1 - 1, y1 - 1, dlg::sysColour(dlg::COLOR_BTNSHADOW));
        }
    }

    // Caption, centred; a pressed button moves it one pixel right and down.
    const std::string& caption = control.text();
    if (!caption.empty()) {
        dlg::FontDesc font;
        font.face = control.fontFace();
        font.height = dlg::pointsToHeight(control.pointSize());
        // Measured with the same width limit and flags as the drawing, so both wrap alike. With
        // r.w 80 and a text width of 50 the caption starts 15 pixels in.
        dlg::Rect size = canvas.measureText(caption, font, r.w, dlg::DT_CENTER | dlg::DT_WORDBREAK);
        dlg::Rect t{r.x + (r.w - size.w) / 2, r.y + (r.h - size.h) / 2, size.w, size.h};
        if (pressed) {
            t.x += 1;
            t.y += 1;
        }
        const uint32_t format = dlg::DT_CENTER | dlg::DT_WORDBREAK;
        if (st.disabled) {
            // The light copy, one pixel right and down, has to come first so that the dark text
            // lies over it and looks engraved. A disabled caption ignores the button's own
            // colours.
            dlg::Rect hi{t.x + 1, t.y + 1, t.w, t.h};
            canvas.drawText(hi, caption, dlg::sysColour(dlg::COLOR_BTNHIGHLIGHT), font, format);
            canvas.drawText(t, caption, dlg::sysColour(dlg::COLOR_BTNSHADOW), font, format);
        } else {
            canvas.drawText(t, caption, m_colours[look + 1], font, format);
        }
    }

    // r has already lost one pixel to the frame here, so the focus mark sits four pixels inside
    // the control.
    if (!m_flat && focused)
        canvas.focusRect(r.inflated(-3));
}
