/*
 * Shows text as a dot-matrix display by copying character cells out of a font bitmap. setSize
 * picks the bitmap together with its cell and gap sizes, which paint uses both to find a cell in
 * the bitmap and to place it on the control. The bound control is not owned and must outlive the
 * object.
 */
#include "display/common/CMatrixStatic.h"

namespace dlg = pv::dlg;

CMatrixStatic::CMatrixStatic() { setSize(1); }

CMatrixStatic::~CMatrixStatic()
{
    if (m_control && m_control->painter() == this)
        m_control->setPainter(nullptr);
}

bool CMatrixStatic::subclass(dlg::Window& window, int controlId)
{
    m_control = window.control(controlId);
    if (!m_control)
        return false;
    m_control->setPainter(this);
    return true;
}

void CMatrixStatic::setText(const std::string& text)
{
    // An unchanged text causes no repaint.
    if (text == m_text)
        return;
    m_text = text;
    if (m_control)
        m_control->invalidate();
}

void CMatrixStatic::setSize(int size)
{
    switch (size) {
    case 0:
        m_cellW = 14, m_cellH = 20, m_gapH = 2, m_gapV = 2, m_bitmap = IDB_MATRIX_MEDIUM;
        break;
    case 2:
        m_cellW = 10, m_cellH = 14, m_gapH = 1, m_gapV = 1, m_bitmap = IDB_MATRIX_SMALL;
        break;
    default:
        m_cellW = 19, m_cellH = 27, m_gapH = 3, m_gapV = 3, m_bitmap = IDB_MATRIX_LARGE;
        break;
    }
}

void CMatrixStatic::sizeToCharacters(int n)
{
    // Only the first non-zero count sets the wrapping width; later calls just resize the control.
    // In the large size 16 characters need 16 * 22 + 4 = 356 pixels.
    if (m_charsPerLine == 0)
        m_charsPerLine = n;
    if (m_control)
        m_control->setSize(n * (m_cellW + m_gapH) + 4, m_control->clientRect().h + 4);
}

void CMatrixStatic::sizeToLines(int n)
{
    if (m_lines == 0)
        m_lines = n;
    if (m_control)
        m_control->setSize(m_control->clientRect().w + 4, n * (m_cellH + m_gapV) + 4);
}

void CMatrixStatic::paint(dlg::Control& control, dlg::Canvas& canvas)
{
    if (m_text.empty())
        return;
    const dlg::Bitmap& font = matrixFontBitmap(m_bitmap);
    // The bitmap's marker colours are replaced while copying, so one bitmap serves any colour
    // scheme.
    const std::vector<dlg::ColourMapping> map = {
        {MATRIX_ON, m_on}, {MATRIX_OFF, m_off}, {dlg::rgb(0, 0, 0), m_background}};
    canvas.fillRect(control.clientRect(), m_background);
    const int bw = m_cellW + m_gapH;
    const int bh = m_cellH + m_gapV;
    int x = 0;
    int y = 0;
    int inLine = 0;
    int line = 0;
    for (char ch : m_text) {
        if (m_charsPerLine > 0 && inLine == m_charsPerLine) {
            inLine = 0;
            if (m_lines > 0) {
                // Text beyond the last line is cut off.
                if (++line >= m_lines)
                    break;
                x = 0;
                y += bh;
            }
        }
        // Only 32 to 127 have a cell in the bitmap; other bytes leave theirs empty.
        int c = static_cast<unsigned char>(ch);
        // The bitmap has 32 cells per row, starting at the space. 'A' is 65, so 33 gives column 1,
        // row 1, which in the large size is the cell at 22, 30.
        if (c >= 32 && c <= 127)
            canvas.blit(font, ((c - 32) % 32) * bw, ((c - 32) / 32) * bh, bw, bh, x, y, map);
        x += bw;
        ++inLine;
    }
}
