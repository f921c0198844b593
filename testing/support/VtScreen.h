#pragma once

#include <string>
#include <vector>

namespace pvtest {

// A VT100 screen for tests: takes what a program writes to its terminal and
// keeps the characters where cursor addressing put them. Understands cursor
// position (CSI row;col H), erase display (CSI 2 J), erase line (CSI K),
// CR and LF, and the 24-bit colours of SGR (CSI ... m); other modes are
// skipped. Cells hold UTF-8 characters and the colours they were written in.
class VtScreen {
public:
    VtScreen(int rows = 60, int cols = 200);
    void feed(const std::string& bytes);
    // The row's text, trailing blanks removed (UTF-8).
    std::string row(int r) const;
    // The text of n cells from (r, c) (UTF-8).
    std::string cells(int r, int c, int n) const;
    // Row and column of the first appearance of text (UTF-8), or -1, -1.
    std::pair<int, int> find(const std::string& text) const;
    // The 24-bit colours (0xRRGGBB) a cell was written in, -1 for the
    // terminal's own.
    int foreground(int r, int c) const;
    int background(int r, int c) const;

private:
    void put(const std::string& ch);
    void csi(const std::string& params, char fin);

    int m_rows, m_cols;
    int m_r = 0, m_c = 0;
    void sgr(const std::vector<int>& p);
    std::vector<std::vector<std::string>> m_cells;
    std::vector<std::vector<std::pair<int, int>>> m_colours;  // fg, bg
    int m_fg = -1, m_bg = -1;
    std::string m_pending;  // an incomplete sequence from the last feed
};

} // namespace pvtest
