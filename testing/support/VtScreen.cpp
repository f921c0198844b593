/*
 * Replays terminal output into a grid of cells, so that a test can ask which text and colours
 * ended up where. Bytes enter through feed(), which cuts them into characters for put() and
 * control sequences for csi(); csi() moves the cursor, erases, or hands colours to sgr(). Cursor,
 * current colours and an unfinished sequence last from one feed() to the next, so output may
 * arrive in pieces of any size. The query methods take zero-based positions and change nothing.
 */
#include "testing/support/VtScreen.h"

#include <cstdlib>

namespace pvtest {

VtScreen::VtScreen(int rows, int cols)
    : m_rows(rows), m_cols(cols), m_cells(static_cast<size_t>(rows), std::vector<std::string>(static_cast<size_t>(cols), " ")),
      m_colours(static_cast<size_t>(rows), std::vector<std::pair<int, int>>(static_cast<size_t>(cols), {-1, -1}))
{
}

void VtScreen::put(const std::string& ch)
{
    if (m_r >= 0 && m_r < m_rows && m_c >= 0 && m_c < m_cols) {
        m_cells[static_cast<size_t>(m_r)][static_cast<size_t>(m_c)] = ch;
        m_colours[static_cast<size_t>(m_r)][static_cast<size_t>(m_c)] = {m_fg, m_bg};
    }
    // The column advances even when nothing was stored: there is no wrap, so text past the last
    // column is dropped until the cursor is moved back.
    ++m_c;
}

void VtScreen::sgr(const std::vector<int>& p)
{
    for (size_t i = 0; i < p.size(); ++i) {
        const int v = p[i];
        if (v == 0) {
            m_fg = m_bg = -1;
        } else if (v == 39) {
            m_fg = -1;
        } else if (v == 49) {
            m_bg = -1;
        } else if ((v == 38 || v == 48) && i + 4 < p.size() && p[i + 1] == 2) {
            // 38;2;255;128;0 sets the foreground to 0xFF8000.
            const int colour = (p[i + 2] & 0xFF) << 16 | (p[i + 3] & 0xFF) << 8 | (p[i + 4] & 0xFF);
            (v == 38 ? m_fg : m_bg) = colour;
            // Together with the loop's own step this passes all five parameters; otherwise a
            // colour part of 0 would be taken as a reset.
            i += 4;
        }
    }
}

int VtScreen::foreground(int r, int c) const
{
    if (r < 0 || r >= m_rows || c < 0 || c >= m_cols)
        return -1;
    return m_colours[static_cast<size_t>(r)][static_cast<size_t>(c)].first;
}

int VtScreen::background(int r, int c) const
{
    if (r < 0 || r >= m_rows || c < 0 || c >= m_cols)
        return -1;
    return m_colours[static_cast<size_t>(r)][static_cast<size_t>(c)].second;
}

void VtScreen::csi(const std::string& params, char fin)
{
    if (!params.empty() && params[0] == '?')
        return;
    std::vector<int> p;
    size_t pos = 0;
    // With <= an empty string still yields one parameter, 0, so a bare CSI m resets the colours;
    // "5;" yields 5 and 0.
    while (pos <= params.size()) {
        size_t semi = params.find(';', pos);
        std::string part = params.substr(pos, semi == std::string::npos ? std::string::npos : semi - pos);
        p.push_back(part.empty() ? 0 : std::atoi(part.c_str()));
        if (semi == std::string::npos)
            break;
        pos = semi + 1;
    }
    switch (fin) {
    case 'H':
    case 'f':
        // Positions on the wire count from 1, and a missing or zero one means 1: "5;10" gives row
        // 4, column 9. Large values are not clamped here; put() and the erase check the range.
        m_r = (p.size() > 0 && p[0] > 0 ? p[0] : 1) - 1;
        m_c = (p.size() > 1 && p[1] > 0 ? p[1] : 1) - 1;
        break;
    case 'J':
        if (!p.empty() && p[0] == 2) {
            for (auto& row : m_cells)
                for (auto& cell : row)
                    cell.assign(1, ' ');
            for (auto& row : m_colours)
                for (auto& cell : row)
                    cell = {-1, -1};
        }
        break;
    case 'K':
        if (m_r >= 0 && m_r < m_rows)
            for (int c = m_c; c < m_cols; ++c)
                if (c >= 0) {
                    m_cells[static_cast<size_t>(m_r)][static_cast<size_t>(c)].assign(1, ' ');
                    m_colours[static_cast<size_t>(m_r)][static_cast<size_t>(c)] = {-1, -1};
                }
        break;
    case 'm': sgr(p); break;
    default: break;
    }
}

void VtScreen::feed(const std::string& bytes)
{
    std::string s = m_pending + bytes;
    m_pending.clear();
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == 0x1b) {
            if (i + 1 >= s.size()) {
                // Kept from the ESC on, so that the next call parses the sequence again from its
                // start.
                m_pending = s.substr(i);
                return;
            }
            if (s[i + 1] != '[') {
                i += 2;
                continue;
            }
            size_t j = i + 2;
            while (j < s.size() && !(s[j] >= 0x40 && s[j] <= 0x7E))
                ++j;
            if (j >= s.size()) {
                m_pending = s.substr(i);
                return;
            }
            csi(s.substr(i + 2, j - i - 2), s[j]);
            i = j + 1;
        } else if (c == '\r') {
            m_c = 0;
            ++i;
        } else if (c == '\n') {
            // LF keeps the column; only CR returns it to 0.
            ++m_r;
            ++i;
        } else if (c < 0x20) {
            ++i;
        } else {
            // The lead byte gives the length of the UTF-8 character: 0xE2 means 3 bytes, stored in
            // one cell. A stray continuation byte counts as one.
            size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
            if (i + n > s.size()) {
                m_pending = s.substr(i);
                return;
            }
            put(s.substr(i, n));
            i += n;
        }
    }
}

std::string VtScreen::row(int r) const
{
    if (r < 0 || r >= m_rows)
        return std::string();
    std::string out = cells(r, 0, m_cols);
    size_t end = out.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : out.substr(0, end + 1);
}

std::string VtScreen::cells(int r, int c, int n) const
{
    std::string out;
    if (r < 0 || r >= m_rows)
        return out;
    for (int k = c; k < c + n && k < m_cols; ++k)
        if (k >= 0)
            out += m_cells[static_cast<size_t>(r)][static_cast<size_t>(k)];
    return out;
}

std::pair<int, int> VtScreen::find(const std::string& text) const
{
    for (int r = 0; r < m_rows; ++r) {
        for (int c = 0; c < m_cols; ++c) {
            std::string s;
            int k = c;
            // Whole cells are joined until the byte length of text is reached, so a match lies
            // within one row and ends on a cell boundary.
            while (s.size() < text.size() && k < m_cols)
                s += m_cells[static_cast<size_t>(r)][static_cast<size_t>(k++)];
            if (s == text)
                return {r, c};
        }
    }
    return {-1, -1};
}

} // namespace pvtest
