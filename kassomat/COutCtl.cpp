/*
 * Keeps a bounded log in a text control with the newest text on top, trimming at the bottom before
 * it inserts. The methods here do nothing, or answer empty or false, while no control is attached.
 */
#include "kassomat/COutCtl.h"

namespace kassomat {

namespace {

// Lines of a text; a line feed ends a line, so a final one starts none.
int textLines(const pv::dlg::Control& c)
{
    const std::string& t = c.text();
    if (t.empty())
        return 0;
    int n = c.lineCount();
    if (t.back() == '\n')
        --n;
    return n;
}

} // namespace

void COutCtl::addText(const std::string& text)
{
    if (m_control == nullptr)
        return;
    const int lines = textLines(*m_control);
    if (lines > MAX_LINES) {
        // With 101 lines the cut runs from line index 99 to the end and leaves 99.
        const int start = m_control->lineIndex(lines - 2);
        if (start >= 0) {
            m_control->setSel(start, -1);
            m_control->replaceSel("");
        }
    }
    // An empty selection at the start makes replaceSel() insert without overwriting.
    m_control->setSel(0, 0);
    m_control->replaceSel(text);
}

void COutCtl::clear()
{
    if (m_control != nullptr)
        m_control->setText("");
}

std::string COutCtl::text() const { return m_control != nullptr ? m_control->text() : std::string(); }

bool COutCtl::preTranslate(const pv::dlg::Msg& m) const
{
    if (m_control == nullptr)
        return false;
    if (m.message != WM_LBUTTONDBLCLK && m.message != WM_MBUTTONDBLCLK)
        return false;
    return m.lParam == m_control->id();
}

} // namespace kassomat
