/*
 * Shows dialog windows on the text terminal named by UI_TTY and turns the bytes typed there into
 * keys, characters, focus changes and close requests. The first window to attach opens the
 * terminal in raw mode and starts a reader thread; when the last one detaches, the thread is
 * joined and the old settings return. A draw lays the controls of the top shown window out in a
 * grid of cells, then writes the grid as escape sequences. Window calls and the reader thread
 * share one back end under one lock, so a window cannot detach while input is being handed to it.
 * Text stays in cp1251, one byte per column, until it is put into a cell or written out.
 */
#include "platform/dialog/pv_dlg_terminal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <iconv.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/dialog/pv_dialog.h"
#include "platform/dialog/pv_dlg_services.h"

namespace pv::dlg::term {

namespace {

// ---- Code page tables (built once with iconv) ----

struct CodeTables {
    // Indexed by the cp1251 byte. The map the other way holds bytes from 128 up that could be
    // converted; fromUtf8() passes ASCII through without it.
    std::string toUtf8[256];
    std::map<std::string, char> fromUtf8;
};

const CodeTables& tables()
{
    static const CodeTables t = [] {
        CodeTables c;
        iconv_t cd = iconv_open("UTF-8", "CP1251");
        for (int i = 0; i < 256; ++i) {
            if (i < 128) {
                c.toUtf8[i] = std::string(1, static_cast<char>(i));
                continue;
            }
            // The question mark stays when iconv offers no such conversion or the byte has no
            // character. Such a byte gets no entry in the reverse map.
            c.toUtf8[i].assign(1, '?');
            if (cd == reinterpret_cast<iconv_t>(-1))
                continue;
            char in[1] = {static_cast<char>(i)};
            char out[8];
            char* ip = in;
            char* op = out;
            size_t il = 1, ol = sizeof out;
            // Puts the converter back into its initial state, so a byte that failed does not
            // affect the next one.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            if (iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && op > out) {
                // Byte 0xC0, for example, becomes the two bytes D0 90, and the map leads from
                // these back to 0xC0.
                c.toUtf8[i] = std::string(out, static_cast<size_t>(op - out));
                c.fromUtf8.emplace(c.toUtf8[i], static_cast<char>(i));
            }
        }
        if (cd != reinterpret_cast<iconv_t>(-1))
            iconv_close(cd);
        return c;
    }();
    return t;
}

// ---- Cells ----

struct Cell {
    // One character in UTF-8, so possibly several bytes for a single column.
    std::string ch = " ";
    // Without these flags the terminal's own colours apply, and fg and bg are not looked at.
    bool hasFg = false, hasBg = false;
    Colour fg = 0, bg = 0;
    bool bold = false, reverse = false;
};

// Pixel positions are divided by these and rounded down: a control at x = 8 with a width of 224
// starts in column 1 and takes 37 columns.
constexpr int kCellW = 6;   // pixels per column
constexpr int kCellH = 13;  // pixels per row

class Grid {
public:
    Grid(int cols, int rows) : m_cols(cols), m_rows(rows), m_cells(static_cast<size_t>(cols * rows)) {}
    int cols() const { return m_cols; }
    int rows() const { return m_rows; }
    // Null outside the grid. The drawing functions rely on this for clipping and may pass
    // positions beyond the edges.
    Cell* at(int c, int r)
    {
        if (c < 0 || r < 0 || c >= m_cols || r >= m_rows)
            return nullptr;
        return &m_cells[static_cast<size_t>(r * m_cols + c)];
    }
    void put(int c, int r, char ch, const Cell& look)
    {
        Cell* x = at(c, r);
        if (!x)
            return;
        Cell n = look;
        n.ch = tables().toUtf8[static_cast<unsigned char>(ch)];
        // Text without a background of its own keeps the one already in the cell, so fills must
        // come before the text on them. putGlyph() does not do this and replaces the whole look.
        if (!look.hasBg && x->hasBg) {
            n.hasBg = true;
            n.bg = x->bg;
        }
        *x = n;
    }
    void putGlyph(int c, int r, const std::string& utf8, const Cell& look)
    {
        Cell* x = at(c, r);
        if (!x)
            return;
        Cell n = look;
        n.ch = utf8;
        *x = n;
    }
    void fill(int c0, int r0, int w, int h, Colour bg)
    {
        // Changes the character and the background; text colour, bold and reverse of the cell
        // remain.
        for (int r = r0; r < r0 + h; ++r)
            for (int c = c0; c < c0 + w; ++c)
                if (Cell* x = at(c, r)) {
                    x->ch.assign(1, ' ');
                    x->hasBg = true;
                    x->bg = bg;
                }
    }

private:
    int m_cols, m_rows;
    std::vector<Cell> m_cells;
};

// Lines of a text in a box of cols x rows cells, aligned as the format says.
std::vector<std::string> layoutText(const std::string& text, int cols, int rows, uint32_t format)
{
    std::vector<std::string> lines;
    std::string cur;
    auto flush = [&] {
        lines.push_back(cur);
        cur.clear();
    };
    std::string t = text;
    if (format & DT_EXPANDTABS) {
        std::string e;
        // Pads to the next multiple of 8: a tab after "ab" becomes 6 blanks.
        for (char ch : t)
            e += ch == '\t' ? std::string(8 - e.size() % 8, ' ') : std::string(1, ch);
        t = e;
    }
    size_t pos = 0;
    // The end position itself is still visited, so an empty text gives one empty line, and a text
    // ending in a line feed gives an empty last line.
    while (pos <= t.size()) {
        size_t nl = t.find('\n', pos);
        std::string ln = t.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        if (!ln.empty() && ln.back() == '\r')
            ln.pop_back();
        // Only the part before the first line feed is used.
        if ((format & DT_SINGLELINE)) {
            lines.push_back(ln);
            break;
        }
        // A width of 0 must not get into the loop below: the cut would be 0 and the line would not
        // get shorter.
        if ((format & DT_WORDBREAK) && cols > 0 && static_cast<int>(ln.size()) > cols) {
            // Break at the last blank that fits, or hard at the width.
            while (static_cast<int>(ln.size()) > cols) {
                // The blank may stand just past the width, as the word before it then fits
                // exactly. With 5 columns, "hello world" is cut at 5 into "hello" and, with the
                // blank dropped, "world". A blank at position 0 is no use as a cut, since it would
                // give an empty line.
                size_t cut = ln.rfind(' ', static_cast<size_t>(cols));
                if (cut == std::string::npos || cut == 0)
                    cut = static_cast<size_t>(cols);
                cur = ln.substr(0, cut);
                flush();
                ln = ln.substr(cut);
                if (!ln.empty() && ln[0] == ' ')
                    ln.erase(0, 1);
            }
        }
        cur = ln;
        flush();
        if (nl == std::string::npos)
            break;
        pos = nl + 1;
    }
    // Lines below the box are dropped; a row count of 0 or less sets no limit.
    if (static_cast<int>(lines.size()) > rows && rows > 0)
        lines.resize(static_cast<size_t>(rows));
    return lines;
}

void drawText(Grid& g, int c0, int r0, int cols, int rows, const std::string& text, uint32_t format,
              const Cell& look)
{
    std::vector<std::string> lines = layoutText(text, cols, rows, format);
    int top = r0;
    // With 3 rows the line goes one row down, with 2 it stays in the first.
    if ((format & DT_VCENTER) && (format & DT_SINGLELINE) && rows > 1)
        top = r0 + (rows - 1) / 2;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string ln = lines[i];
        // Cutting to the width first keeps the offsets below from being negative. For 3 characters
        // centred in 10 columns the offset is 3.
        if (static_cast<int>(ln.size()) > cols)
            ln.resize(static_cast<size_t>(std::max(cols, 0)));
        int left = c0;
        int n = static_cast<int>(ln.size());
        if (format & DT_CENTER)
            left = c0 + (cols - n) / 2;
        else if (format & DT_RIGHT)
            left = c0 + cols - n;
        for (int k = 0; k < n; ++k)
            g.put(left + k, top + static_cast<int>(i), ln[static_cast<size_t>(k)], look);
    }
}

// A control's standard look: the colours the window procedure chose for it,
// else those set on the control, else the terminal's own.
Cell lookOf(Window& w, const Control& c)
{
    const CtlColour k = w.colours(&c);
    Cell l;
    // The text and brush colours come from colours() in either case; the conditions decide whether
    // they replace the terminal's own.
    if (k.chosen || c.hasTextColour()) {
        l.hasFg = true;
        l.fg = k.text;
    }
    if (k.chosen || c.hasBackground()) {
        l.hasBg = true;
        l.bg = k.brush;
    }
    l.bold = c.bold();
    return l;
}

// Average colour of the pixels of the canvas in the area; false when none
// lies inside it.
bool averageColour(const Canvas& canvas, int x0, int y0, int w, int h, Colour* out)
{
    long r = 0, g = 0, b = 0, n = 0;
    // The area is clipped to the canvas, so a cell over its edge averages the pixels that exist.
    // When there are none, the output is left untouched.
    for (int y = std::max(y0, 0); y < std::min(y0 + h, canvas.height()); ++y)
        for (int x = std::max(x0, 0); x < std::min(x0 + w, canvas.width()); ++x) {
            const Colour c = canvas.pixel(x, y);
            r += redOf(c);
            g += greenOf(c);
            b += blueOf(c);
            ++n;
        }
    if (n == 0)
        return false;
    *out = rgb(static_cast<int>(r / n), static_cast<int>(g / n), static_cast<int>(b / n));
    return true;
}

// A picture with a bitmap: each cell shows two blocks of its pixels, the
// upper as an upper half block, the lower as the cell's background.
void drawPicture(Grid& g, Window& w, const Control& c, int c0, int r0, int cols, int rows)
{
    Canvas canvas = w.paint(c.id());
    // Width of the border on one side. Cells are counted from the control's outer edge, so the
    // canvas starts this many pixels in: with a border of 2, the first cell covers canvas columns
    // -2 to 3, and 0 to 3 are averaged.
    const int edge = (c.rect().w - c.clientRect().w) / 2;
    // A cell of 13 pixel rows is split into 6 above and 7 below.
    const int upper = kCellH / 2;
    for (int y = 0; y < rows; ++y)
        for (int k = 0; k < cols; ++k) {
            const int px = k * kCellW - edge;
            const int py = y * kCellH - edge;
            Cell l;
            // A cell with either half wholly off the canvas keeps what it showed before.
            if (!averageColour(canvas, px, py, kCellW, upper, &l.fg) ||
                !averageColour(canvas, px, py + upper, kCellW, kCellH - upper, &l.bg))
                continue;
            l.hasFg = l.hasBg = true;
            g.putGlyph(c0 + k, r0 + y, "\xE2\x96\x80", l);  // upper half block
        }
}

// Replays the recorded drawing calls of an owner-painted control as cells, in their order, so that
// later calls cover earlier ones. Frames, lines and focus rectangles are left out.
void drawPainted(Grid& g, Window& w, Control& c, int c0, int r0, int cols, int rows)
{
    Canvas canvas = w.paint(c.id());
    int cellIndex = 0;
    for (const PaintOp& op : canvas.ops()) {
        switch (op.type) {
        case PaintOp::Fill:
            // Sizes are rounded up here, so a fill 7 pixels wide covers 2 columns, and even the
            // thinnest fill shows as one cell.
            g.fill(c0 + op.rect.x / kCellW, r0 + op.rect.y / kCellH, std::max(1, (op.rect.w + kCellW - 1) / kCellW),
                   std::max(1, (op.rect.h + kCellH - 1) / kCellH), op.colour);
            break;
        case PaintOp::Text: {
            Cell l;
            l.hasFg = true;
            l.fg = op.colour;
            l.bold = op.font.weight >= 700;
            int tc = c0 + op.rect.x / kCellW;
            int tr = r0 + op.rect.y / kCellH;
            // Text areas are rounded down instead, to at least one cell, and limited to the size
            // of the control.
            int tw = std::max(1, op.rect.w / kCellW);
            int th = std::max(1, op.rect.h / kCellH);
            drawText(g, tc, tr, std::min(tw, cols), std::min(th, rows), op.text, op.format, l);
            break;
        }
        case PaintOp::Blit: {
            // A cell of a character bitmap: its character, one column each.
            if (op.rect.w <= 0 || op.rect.h <= 0)
                break;
            // The source position names the character: the bitmap is read as rows of 32 cells
            // starting at code 32. A source one row down and two cells across gives 32 + 32 + 2 =
            // 66, the letter B.
            int code = 32 + (op.srcY / op.rect.h) * 32 + op.srcX / op.rect.w;
            Cell l;
            l.hasFg = true;
            l.fg = rgb(63, 181, 255);
            l.hasBg = true;
            l.bg = rgb(0, 0, 0);
            l.bold = true;
            if (code >= 32 && code < 128)
                g.put(c0 + 1 + cellIndex, r0 + std::max(0, rows - 1) / 2, static_cast<char>(code), l);
            // Counted even when the code is out of range, so the characters after it keep their
            // columns.
            ++cellIndex;
            break;
        }
        default: break;
        }
    }
    // Drawn last so the painted content cannot cover the marks that show the focus.
    if (c.kind() == Kind::Button && c.focused()) {
        Cell l;
        l.bold = true;
        g.put(c0, r0 + (rows - 1) / 2, '>', l);
        g.put(c0 + cols - 1, r0 + (rows - 1) / 2, '<', l);
    }
}

void drawControl(Grid& g, Window& w, Control& c)
{
    Rect r = c.rect();
    int c0 = r.x / kCellW;
    // Row 0 of the grid is the title bar, so the controls start one row lower.
    int r0 = 1 + r.y / kCellH;
    int cols = std::max(1, r.w / kCellW);
    int rows = std::max(1, r.h / kCellH);
    if (c.painter()) {
        drawPainted(g, w, c, c0, r0, cols, rows);
        return;
    }
    Cell look = lookOf(w, c);
    // Grey replaces the text colour, even one chosen by the window; the background stays.
    if (!c.enabled()) {
        look.hasFg = true;
        look.fg = sysColour(COLOR_GRAYTEXT);
    }
    uint32_t align = (c.style() & kAlignMask) == kAlignCenter ? DT_CENTER
                     : (c.style() & kAlignMask) == kAlignRight ? DT_RIGHT
                                                               : DT_LEFT;
    switch (c.kind()) {
    case Kind::Label: {
        uint32_t f = align | DT_WORDBREAK;
        // Centring works on a single line, so a label with a line break stays word-wrapped,
        // otherwise its later lines would be lost.
        if ((c.style() & kCenterImage) && c.text().find("\r\n") == std::string::npos)
            f = align | DT_SINGLELINE | DT_VCENTER;
        if (look.hasBg)
            g.fill(c0, r0, cols, rows, look.bg);
        drawText(g, c0, r0, cols, rows, c.text(), f, look);
        break;
    }
    case Kind::Edit:
    case Kind::Combo:
    case Kind::DropList: {
        Cell field = look;
        field.reverse = c.focused();
        std::string t = c.kind() == Kind::DropList ? c.selectedText() : c.text();
        // Lists give up two columns: the last for the triangle and a gap before it.
        int width = c.kind() == Kind::Edit ? cols : cols - 2;
        // A text that is too long shows its end: with 5 columns, "abcdefg" appears as "cdefg".
        // Free columns are filled with underscores below.
        std::string shown = t.size() > static_cast<size_t>(std::max(width, 0))
                                ? t.substr(t.size() - static_cast<size_t>(std::max(width, 0)))
                                : t;
        for (int k = 0; k < width; ++k)
            g.put(c0 + k, r0, k < static_cast<int>(shown.size()) ? shown[static_cast<size_t>(k)] : '_', field);
        if (c.kind() != Kind::Edit)
            g.putGlyph(c0 + cols - 1, r0, "\xE2\x96\xBC", look);  // a down triangle
        break;
    }
    case Kind::CheckBox: {
        Cell box = look;
        box.reverse = c.focused();
        std::string t = std::string(c.check() ? "[x] " : "[ ] ") + c.text();
        drawText(g, c0, r0, cols, 1, t, DT_LEFT | DT_SINGLELINE, box);
        break;
    }
    case Kind::Button: {
        Cell b = look;
        b.reverse = c.focused() || c.pressed();
        std::string t = "[" + c.text() + "]";
        drawText(g, c0, r0 + (rows - 1) / 2, cols, 1, t, DT_CENTER | DT_SINGLELINE, b);
        break;
    }
    case Kind::GroupBox: {
        Cell f;
        for (int k = 1; k < cols - 1; ++k) {
            g.putGlyph(c0 + k, r0, "\xE2\x94\x80", f);
            g.putGlyph(c0 + k, r0 + rows - 1, "\xE2\x94\x80", f);
        }
        for (int k = 1; k < rows - 1; ++k) {
            g.putGlyph(c0, r0 + k, "\xE2\x94\x82", f);
            g.putGlyph(c0 + cols - 1, r0 + k, "\xE2\x94\x82", f);
        }
        g.putGlyph(c0, r0, "\xE2\x94\x8C", f);
        g.putGlyph(c0 + cols - 1, r0, "\xE2\x94\x90", f);
        g.putGlyph(c0, r0 + rows - 1, "\xE2\x94\x94", f);
        g.putGlyph(c0 + cols - 1, r0 + rows - 1, "\xE2\x94\x98", f);
        // Written after the top edge so that it replaces part of the line. It has 4 columns less
        // than the box, so a box of 4 columns or fewer shows no caption.
        if (!c.text().empty())
            drawText(g, c0 + 2, r0, cols - 4, 1, " " + c.text() + " ", DT_LEFT | DT_SINGLELINE, f);
        break;
    }
    case Kind::ListView: {
        int x = c0;
        Cell head = look;
        head.bold = true;
        for (const ListColumn& col : c.columns()) {
            int cw = std::max(1, col.width / kCellW);
            drawText(g, x, r0, cw, 1, col.text, DT_SINGLELINE | (col.format == 2 ? DT_CENTER : DT_LEFT), head);
            x += cw;
        }
        // The first row of the control holds the headings, which leaves rows - 1 for entries,
        // shown from entry 0 on.
        for (int i = 0; i < c.rowCount() && i + 1 < rows; ++i) {
            Cell row = look;
            row.reverse = i == c.focusRow();
            x = c0;
            // A list without columns is drawn as if it had one, as wide as the control.
            size_t ncol = std::max<size_t>(c.columns().size(), 1);
            for (size_t k = 0; k < ncol; ++k) {
                int cw = k < c.columns().size() ? std::max(1, c.columns()[k].width / kCellW) : cols;
                // Blanks go in first because drawText() touches just the cells of its characters;
                // the reversed bar would otherwise end with the text.
                if (row.reverse)
                    for (int q = 0; q < cw; ++q)
                        g.put(x + q, r0 + 1 + i, ' ', row);
                drawText(g, x, r0 + 1 + i, cw, 1, c.cell(i, static_cast<int>(k)), DT_SINGLELINE, row);
                x += cw;
            }
        }
        break;
    }
    case Kind::RichEdit:
        drawText(g, c0, r0, cols, rows, c.text(), DT_LEFT, look);
        break;
    case Kind::Picture: {
        // Without a bitmap under that id the area is shaded, which keeps the place of the picture
        // visible.
        if (bitmapResource(c.resource())) {
            drawPicture(g, w, c, c0, r0, cols, rows);
            break;
        }
        Cell p;
        for (int y = 0; y < rows; ++y)
            for (int k = 0; k < cols; ++k)
                g.putGlyph(c0 + k, r0 + y, "\xE2\x96\x91", p);  // light shade
        break;
    }
    }
}

std::string sgr(const Cell& c)
{
    // Starts with a reset, so the sequence describes the whole look and does not depend on the one
    // before. Bold text in rgb(63, 181, 255) gives the parameters 0;1;38;2;63;181;255.
    std::string s = "\x1b[0";
    if (c.bold)
        s += ";1";
    if (c.reverse)
        s += ";7";
    char b[48];
    if (c.hasFg) {
        std::snprintf(b, sizeof b, ";38;2;%d;%d;%d", redOf(c.fg), greenOf(c.fg), blueOf(c.fg));
        s += b;
    }
    if (c.hasBg) {
        std::snprintf(b, sizeof b, ";48;2;%d;%d;%d", redOf(c.bg), greenOf(c.bg), blueOf(c.bg));
        s += b;
    }
    return s + "m";
}

// ---- The back end ----

struct Backend {
    // Guards the window lists, the descriptor and the drawing state. The two atomics are outside
    // it, as the reader thread tests them between bytes without the lock.
    std::mutex lock;
    int fd = -1;
    // Settings found when the terminal was opened; detach() puts them back.
    struct termios saved {};
    std::thread reader;
    std::atomic<bool> stop{false};
    std::vector<Window*> windows;  // all, in order of creation
    std::vector<Window*> shown;    // visible ones, last shown on top
    // Compared but not followed. Null means that the next window drawn must clear the screen
    // first.
    Window* lastDrawn = nullptr;
    int termCols = 0, termRows = 0;  // the terminal's size when last looked at (0: it reports none)
    std::string sizeNotice;          // the notice on the screen in place of a window too large
    std::atomic<bool> hungUp{false};
    std::function<void()> onHangUp;
};

Backend& backend()
{
    static Backend b;
    return b;
}

// Input goes to the window shown last or, while none is visible, to the newest one. The caller
// must hold the lock.
Window* target(Backend& b)
{
    if (!b.shown.empty())
        return b.shown.back();
    return b.windows.empty() ? nullptr : b.windows.back();
}

void postKey(Backend& b, int vk, bool shift = false)
{
    // Held during the call so that detach() has to wait until the window is done with the key. The
    // mutex is not recursive, so the window must not call back into attach(), detach(), shown() or
    // draw() from here on this thread.
    std::lock_guard<std::mutex> g(b.lock);
    if (Window* w = target(b))
        w->keyDown(vk, shift);
}

void postChar(Backend& b, char ch)
{
    std::lock_guard<std::mutex> g(b.lock);
    if (Window* w = target(b))
        w->typeChar(ch);
}

// The terminal reports that it lost (or got back) the input focus: another
// window was made active, as for a window that the user leaves.
void postFocus(Backend& b, bool in)
{
    std::lock_guard<std::mutex> g(b.lock);
    Window* w = target(b);
    if (!w)
        return;
    w->activate(in);
    // Leaving takes the focus away as well; coming back only activates the window.
    if (!in)
        w->loseFocus();
}

void postClose(Backend& b)
{
    std::lock_guard<std::mutex> g(b.lock);
    if (Window* w = target(b))
        w->sysClose();
}

// The terminal's size in cells; false when it reports none.
bool terminalSize(int fd, int* cols, int* rows)
{
    struct winsize ws {};
    if (::ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0)
        return false;
    *cols = ws.ws_col;
    *rows = ws.ws_row;
    return true;
}

// Reads one more byte when it comes within ms. A terminal that hung up (its
// far end closed, a read error or end of file) is marked, and gives none.
bool nextByte(Backend& b, int fd, int ms, unsigned char* out)
{
    struct pollfd p = {fd, POLLIN, 0};
    const int n = ::poll(&p, 1, ms);
    // A timeout or a signal means no byte for now, not a hang-up.
    if (n == 0 || (n < 0 && errno == EINTR))
        return false;
    // Checked before any hang-up is assumed, so bytes that still wait after the far end closed are
    // read first. A read of 0 bytes, the end of the file, falls through to the mark below.
    if (n > 0 && (p.revents & POLLIN)) {
        const ssize_t k = ::read(fd, out, 1);
        if (k == 1)
            return true;
        if (k < 0 && (errno == EINTR || errno == EAGAIN))
            return false;
    }
    b.hungUp = true;
    return false;
}

// The top window is drawn afresh (the screen cleared first) when the
// terminal's size changed, or always when asked (Ctrl-L).
void redrawOnResize(Backend& b, bool always)
{
    std::lock_guard<std::mutex> g(b.lock);
    int cols = 0, rows = 0;
    terminalSize(b.fd, &cols, &rows);
    if (!always && cols == b.termCols && rows == b.termRows)
        return;
    b.termCols = cols;
    b.termRows = rows;
    // Makes the next draw() clear the screen. Emptying the notice as well has it written again if
    // the window still does not fit.
    b.lastDrawn = nullptr;
    b.sizeNotice.clear();
    if (Window* w = target(b))
        w->post(WM_PAINT);
}

void escapeSequence(Backend& b, int fd)
{
    unsigned char c;
    // An Escape key sends the same byte that starts a sequence, and the pause tells them apart:
    // with nothing more within 40 ms, it was the key.
    if (!nextByte(b, fd, 40, &c)) {
        postKey(b, VK_ESCAPE);
        return;
    }
    if (c != '[' && c != 'O') {
        postKey(b, VK_ESCAPE);
        return;
    }
    // Arrows are accepted in both forms, ESC [ A and ESC O A, but focus reports in the first form
    // only and without parameters.
    const bool csi = c == '[';
    std::string params;
    unsigned char fin = 0;
    while (nextByte(b, fd, 40, &c)) {
        // A byte in this range ends the sequence; those before it are parameters. If the bytes
        // stop early, fin stays 0 and nothing is posted.
        if (c >= 0x40 && c <= 0x7E) {
            fin = c;
            break;
        }
        params += static_cast<char>(c);
        // Gives up on a sequence with more than 16 parameter bytes, so a stream of garbage cannot
        // grow the string without end.
        if (params.size() > 16)
            return;
    }
    switch (fin) {
    case 'A': postKey(b, VK_UP); break;
    case 'B': postKey(b, VK_DOWN); break;
    case 'C': postKey(b, VK_RIGHT); break;
    case 'D': postKey(b, VK_LEFT); break;
    case 'Z': postKey(b, VK_TAB, true); break;
    case 'I':
    case 'O':
        if (csi && params.empty())
            postFocus(b, fin == 'I');
        break;
    case '~':
        if (params == "3")
            postKey(b, VK_DELETE);
        break;
    default: break;
    }
}

void readLoop(Backend* b, int fd)
{
    while (!b->stop.load() && !b->hungUp.load()) {
        unsigned char c;
        // The wait of 100 ms also sets how soon a new terminal size or a request to stop is
        // noticed. After a hang-up the loop test ends the thread.
        if (!nextByte(*b, fd, 100, &c)) {
            redrawOnResize(*b, false);
            continue;
        }
        if (c == 0x1b) {
            escapeSequence(*b, fd);
        } else if (c == '\r' || c == '\n') {
            postKey(*b, VK_RETURN);
        } else if (c == 0x7f || c == 0x08) {
            postKey(*b, VK_BACK);
            postChar(*b, 8);
        } else if (c == '\t') {
            postKey(*b, VK_TAB);
        } else if (c == 0x03) {
            // Ctrl-C. Raw mode delivers it as a byte instead of a signal, and here it closes the
            // window.
            postClose(*b);
        } else if (c == 0x0c) {
            redrawOnResize(*b, true);  // Ctrl-L
        } else if (c < 0x20) {
            // other control characters mean nothing here
        } else if (c < 0x80) {
            // Letters are posted as the key code of the capital, then as the character typed: "a"
            // gives key 65 and the character "a", while "A" gives the same key with shift.
            // Punctuation gives a character and no key.
            if ((c >= '0' && c <= '9') || c == ' ')
                postKey(*b, c);
            else if (c >= 'a' && c <= 'z')
                postKey(*b, c - 'a' + 'A');
            else if (c >= 'A' && c <= 'Z')
                postKey(*b, c, true);
            postChar(*b, static_cast<char>(c));
        } else {
            // A UTF-8 sequence: one cp1251 character when it has one.
            int more = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 0;
            std::string seq(1, static_cast<char>(c));
            for (int i = 0; i < more; ++i) {
                unsigned char d;
                if (!nextByte(*b, fd, 40, &d))
                    break;
                seq += static_cast<char>(d);
            }
            std::string cp = fromUtf8(seq);
            // A question mark here means that cp1251 lacks the character; one really typed is
            // ASCII and was handled above.
            if (cp.size() == 1 && cp != "?")
                postChar(*b, cp[0]);
        }
    }
    // An ordinary stop by detach() ends here without calling the handler.
    if (!b->hungUp.load())
        return;
    std::function<void()> hangUp;
    {
        std::lock_guard<std::mutex> g(b->lock);
        // Copied so that it runs without the lock and may use the back end. It runs on the reader
        // thread, which the last detach() joins, so it must not detach the last window itself, and
        // must return for that join to finish.
        hangUp = b->onHangUp;
    }
    if (hangUp)
        hangUp();
}

// The screen that stands in for a window the terminal cannot hold: the
// window's title, the size it needs and the size the terminal has, each
// broken to the terminal's width.
std::string sizeNotice(const std::string& title, int cols, int rows, int haveCols, int haveRows)
{
    char need[80], have[80];
    std::snprintf(need, sizeof need, "needs %d columns x %d rows,", cols, rows);
    std::snprintf(have, sizeof have, "this terminal has %dx%d.", haveCols, haveRows);
    std::string out = "\x1b[0m\x1b[2J";
    int r = 1;
    for (const std::string& text : {title, std::string(need), std::string(have),
                                    std::string("Enlarge the terminal; the window is drawn when it fits.")})
        for (std::string& line : layoutText(text, haveCols, haveRows, DT_WORDBREAK)) {
            // On a low terminal the notice stops at the last row instead of scrolling.
            if (r > haveRows)
                return out;
            char pos[24];
            std::snprintf(pos, sizeof pos, "\x1b[%d;1H", r++);
            out += pos;
            // Cut while still cp1251, where a byte is a column; after the conversion a cut could
            // split a character.
            out += toUtf8(line.substr(0, static_cast<size_t>(haveCols)));
        }
    return out;
}

void writeAll(int fd, const std::string& s)
{
    size_t off = 0;
    while (off < s.size()) {
        ssize_t k = ::write(fd, s.data() + off, s.size() - off);
        // A write may be interrupted or take only part of the text, so the rest is sent again from
        // the offset. On any other error the remainder is given up.
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0)
            return;
        off += static_cast<size_t>(k);
    }
}

// The caller holds the lock. On failure the descriptor in the back end stays negative, which
// active() reports as no terminal.
bool open(Backend& b)
{
    const char* path = std::getenv("UI_TTY");
    if (!path || !*path)
        return false;
    // O_NOCTTY keeps this terminal from becoming the controlling one of the process.
    int fd = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    if (!::isatty(fd) || ::tcgetattr(fd, &b.saved) != 0) {
        ::close(fd);
        return false;
    }
    // Raw mode turns off echo, line buffering and signal keys, so the reader gets each byte as it
    // is typed.
    struct termios raw = b.saved;
    ::cfmakeraw(&raw);
    ::tcsetattr(fd, TCSANOW, &raw);
    b.fd = fd;
    b.stop = false;
    b.hungUp = false;
    b.lastDrawn = nullptr;
    b.sizeNotice.clear();
    b.termCols = b.termRows = 0;
    // Remembered now so that the reader's first look at the size does not cause a needless redraw.
    terminalSize(fd, &b.termCols, &b.termRows);
    // Started after the fields above are set, since the thread tests stop and hungUp at once.
    b.reader = std::thread(readLoop, &b, fd);
    // Cursor hidden, screen cleared, focus changes reported.
    writeAll(fd, "\x1b[?25l\x1b[2J\x1b[?1004h");
    return true;
}

}  // namespace

std::string toUtf8(const std::string& cp1251)
{
    const CodeTables& t = tables();
    std::string out;
    for (char ch : cp1251)
        out += t.toUtf8[static_cast<unsigned char>(ch)];
    return out;
}

std::string fromUtf8(const std::string& utf8)
{
    const CodeTables& t = tables();
    std::string out;
    size_t i = 0;
    while (i < utf8.size()) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        // Length by the lead byte, with 1 for a byte that cannot lead. A sequence that is unknown
        // or cut off at the end gives one question mark, not one per byte.
        size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
        std::string seq = utf8.substr(i, n);
        if (n == 1 && c < 0x80) {
            out += static_cast<char>(c);
        } else {
            auto it = t.fromUtf8.find(seq);
            out += it != t.fromUtf8.end() ? it->second : '?';
        }
        i += n;
    }
    return out;
}

bool active()
{
    Backend& b = backend();
    std::lock_guard<std::mutex> g(b.lock);
    return b.fd >= 0;
}

void attach(Window* w)
{
    Backend& b = backend();
    std::lock_guard<std::mutex> g(b.lock);
    // Only the first window tries to open the terminal. If that fails, later ones run without it
    // until all have detached.
    if (b.windows.empty() && b.fd < 0)
        open(b);
    b.windows.push_back(w);
}

void detach(Window* w)
{
    Backend& b = backend();
    std::thread reader;
    int fd = -1;
    {
        std::lock_guard<std::mutex> g(b.lock);
        b.windows.erase(std::remove(b.windows.begin(), b.windows.end(), w), b.windows.end());
        bool wasTop = !b.shown.empty() && b.shown.back() == w;
        b.shown.erase(std::remove(b.shown.begin(), b.shown.end(), w), b.shown.end());
        if (b.lastDrawn == w)
            b.lastDrawn = nullptr;
        // The window underneath is now on top and has to be painted.
        if (wasTop && !b.shown.empty())
            b.shown.back()->post(WM_PAINT);
        if (b.windows.empty() && b.fd >= 0) {
            b.stop = true;
            // The thread is moved out and joined after the lock is released: the reader takes the
            // same lock to post input, so joining under it could wait for ever.
            reader = std::move(b.reader);
            fd = b.fd;
        }
    }
    if (fd < 0)
        return;
    if (reader.joinable())
        reader.join();
    std::lock_guard<std::mutex> g(b.lock);
    // Undoes what open() wrote, which must happen while the descriptor is still open: focus
    // reports off, plain look, cursor visible.
    writeAll(fd, "\x1b[?1004l\x1b[0m\x1b[?25h\r\n");
    ::tcsetattr(fd, TCSANOW, &b.saved);
    ::close(fd);
    b.fd = -1;
}

void setHangUpHandler(std::function<void()> handler)
{
    Backend& b = backend();
    std::lock_guard<std::mutex> g(b.lock);
    b.onHangUp = std::move(handler);
}

void shown(Window* w, bool visible)
{
    Backend& b = backend();
    std::lock_guard<std::mutex> g(b.lock);
    Window* before = b.shown.empty() ? nullptr : b.shown.back();
    // Taken out before it is added, so a window shown twice moves to the top and is listed once.
    b.shown.erase(std::remove(b.shown.begin(), b.shown.end(), w), b.shown.end());
    if (visible)
        b.shown.push_back(w);
    Window* after = b.shown.empty() ? nullptr : b.shown.back();
    // A paint is posted only when another window has come to the top, be it the one shown or the
    // one uncovered.
    if (after && after != before)
        after->post(WM_PAINT);
}

void draw(Window& w)
{
    Backend& b = backend();
    std::lock_guard<std::mutex> g(b.lock);
    // A window below the top one draws nothing; it is painted when shown() or detach() brings it
    // up.
    if (b.fd < 0 || b.shown.empty() || b.shown.back() != &w)
        return;
    Rect client = w.clientRect();
    // One column and one row more than the whole cells take in the rest of the division, and
    // another row holds the title. A client area of 240 x 100 gives 41 columns and 9 rows.
    int cols = std::max(20, client.w / kCellW + 1);
    int rows = client.h / kCellH + 2;
    // A window larger than the terminal would be cut and wrapped into
    // pieces: the terminal says what it needs until it is large enough.
    int haveCols = 0, haveRows = 0;
    if (terminalSize(b.fd, &haveCols, &haveRows) && (cols > haveCols || rows > haveRows)) {
        const std::string notice = sizeNotice(w.title(), cols, rows, haveCols, haveRows);
        // Repeated paints do not write the same notice again, unless a window was drawn since.
        if (notice != b.sizeNotice || b.lastDrawn != nullptr)
            writeAll(b.fd, notice);
        b.sizeNotice = notice;
        // Has the next window that fits clear the notice away.
        b.lastDrawn = nullptr;
        return;
    }
    b.sizeNotice.clear();
    Grid grid(cols, rows);
    Cell bar;
    bar.reverse = true;
    bar.bold = true;
    // Blanks first, so that the bar runs over the full width behind a short title.
    for (int k = 0; k < cols; ++k)
        grid.put(k, 0, ' ', bar);
    drawText(grid, 1, 0, cols - 2, 1, w.title(), DT_LEFT | DT_SINGLELINE, bar);
    const CtlColour background = w.colours(nullptr);
    if (background.chosen)
        grid.fill(0, 1, cols, rows - 1, background.brush);
    // Drawn in list order, so a later control covers an earlier one where they overlap.
    for (const auto& c : w.controls())
        if (c->visible())
            drawControl(grid, w, *c);
    std::string out = "\x1b[?25l";
    // The screen is cleared just when something else was on it. Repaints of the same window write
    // over the old cells, which avoids flicker.
    if (b.lastDrawn != &w)
        out += "\x1b[2J";
    b.lastDrawn = &w;
    for (int r = 0; r < rows; ++r) {
        char pos[24];
        std::snprintf(pos, sizeof pos, "\x1b[%d;1H", r + 1);
        out += pos;
        // Starts empty for each row because the row before ended with a reset. Within a row, a
        // look is written only where it changes.
        std::string last;
        for (int k = 0; k < cols; ++k) {
            const Cell* cell = grid.at(k, r);
            std::string s = sgr(*cell);
            if (s != last) {
                out += s;
                last = s;
            }
            out += cell->ch;
        }
        out += "\x1b[0m";
    }
    writeAll(b.fd, out);
}

}  // namespace pv::dlg::term
