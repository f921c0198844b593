/*
 * Painting in memory: the Canvas drawing calls append a PaintOp to m_ops, and fills, frames,
 * straight lines and blits then also write to the m_pixels bitmap. Text and focus rectangles leave
 * only their record, so they can be found through opsOf but not in the pixels. Records keep the
 * rectangle as the caller gave it, while pixel writes are cut to the canvas. Text is measured with
 * character and line sizes computed from the font's height alone (or its explicit width), so
 * results do not depend on installed fonts.
 */
#include "platform/dialog/pv_dlg_canvas.h"

#include <algorithm>

namespace pv::dlg {

int pointsToHeight(int points)
{
    // -MulDiv(points, 96, 72): rounded half away from zero.
    long v = static_cast<long>(points) * 96;
    long q = (v >= 0 ? v + 36 : v - 36) / 72;
    return -static_cast<int>(q);
}

// Inverse of pointsToHeight, accepting either sign: 8 points give -11, and 11 * 72 + 48 = 840,
// divided by 96, gives 8 again.
int heightToPoints(int height)
{
    long h = height < 0 ? -height : height;
    return static_cast<int>((h * 72 + 48) / 96);
}

Colour sysColour(int index)
{
    switch (index) {
    case COLOR_WINDOW: return rgb(255, 255, 255);
    case COLOR_WINDOWTEXT: return rgb(0, 0, 0);
    case COLOR_BTNFACE: return rgb(240, 240, 240);
    case COLOR_BTNSHADOW: return rgb(160, 160, 160);
    case COLOR_GRAYTEXT: return rgb(109, 109, 109);
    case COLOR_BTNTEXT: return rgb(0, 0, 0);
    case COLOR_BTNHIGHLIGHT: return rgb(255, 255, 255);
    case COLOR_3DDKSHADOW: return rgb(105, 105, 105);
    case COLOR_3DLIGHT: return rgb(227, 227, 227);
    default: return rgb(0, 0, 0);
    }
}

// Negative sizes become 0 before the multiplication, as a cast to size_t would make them huge.
// m_px is sized from m_w and m_h, so the class must declare it after them.
Bitmap::Bitmap(int id, int w, int h, Colour fill)
    : m_id(id), m_w(w > 0 ? w : 0), m_h(h > 0 ? h : 0),
      m_px(static_cast<size_t>(m_w) * static_cast<size_t>(m_h), fill)
{
}

int fontLineHeight(const FontDesc& f)
{
    int h = f.height < 0 ? -f.height : f.height;
    if (h == 0)
        h = 11;
    // A fifth of the height plus one pixel is added as spacing: height 11 gives 11 + 2 + 1 = 14.
    return h + h / 5 + 1;
}

int fontCharWidth(const FontDesc& f)
{
    if (f.width > 0)
        return f.width;
    int h = f.height < 0 ? -f.height : f.height;
    if (h == 0)
        h = 11;
    // Scales from 6 pixels at height 11, rounded to nearest: height 16 gives 101 / 11 = 9.
    int w = (h * 6 + 5) / 11;
    return w > 0 ? w : 1;
}

Canvas::Canvas(int w, int h) : m_pixels(0, w, h, 0) {}

void Canvas::fillRect(const Rect& r, Colour c)
{
    PaintOp op;
    op.type = PaintOp::Fill;
    op.rect = r;
    op.colour = c;
    m_ops.push_back(op);
    // An empty rectangle, or one wholly outside, leaves an end at or below its start, so no pixel
    // is written.
    int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
    int x1 = std::min(r.x + r.w, width()), y1 = std::min(r.y + r.h, height());
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            m_pixels.set(x, y, c);
}

void Canvas::frameRect(const Rect& r, Colour c)
{
    PaintOp op;
    op.type = PaintOp::Frame;
    op.rect = r;
    op.colour = c;
    m_ops.push_back(op);
    // Tested pixel by pixel rather than clipped first: clipping the rectangle would draw a false
    // edge along the canvas border.
    for (int x = r.x; x < r.x + r.w; ++x) {
        if (m_pixels.contains(x, r.y))
            m_pixels.set(x, r.y, c);
        if (m_pixels.contains(x, r.y + r.h - 1))
            m_pixels.set(x, r.y + r.h - 1, c);
    }
    for (int y = r.y; y < r.y + r.h; ++y) {
        if (m_pixels.contains(r.x, y))
            m_pixels.set(r.x, y, c);
        if (m_pixels.contains(r.x + r.w - 1, y))
            m_pixels.set(r.x + r.w - 1, y, c);
    }
}

void Canvas::line(int x1, int y1, int x2, int y2, Colour c)
{
    PaintOp op;
    op.type = PaintOp::Line;
    // Here w and h are signed distances to the end point, negative for a line going left or up.
    op.rect = Rect{x1, y1, x2 - x1, y2 - y1};
    op.colour = c;
    m_ops.push_back(op);
    // Horizontal and vertical lines only, end point excluded as Windows does.
    if (y1 == y2) {
        for (int x = std::min(x1, x2); x < std::max(x1, x2); ++x)
            if (m_pixels.contains(x, y1))
                m_pixels.set(x, y1, c);
    } else if (x1 == x2) {
        for (int y = std::min(y1, y2); y < std::max(y1, y2); ++y)
            if (m_pixels.contains(x1, y))
                m_pixels.set(x1, y, c);
    }
}

void Canvas::focusRect(const Rect& r)
{
    PaintOp op;
    op.type = PaintOp::FocusRect;
    op.rect = r;
    m_ops.push_back(op);
}

void Canvas::drawText(const Rect& r, const std::string& text, Colour c, const FontDesc& font, uint32_t format)
{
    PaintOp op;
    op.type = PaintOp::Text;
    op.rect = r;
    op.colour = c;
    op.text = text;
    op.format = format;
    op.font = font;
    m_ops.push_back(op);
}

Rect Canvas::measureText(const std::string& text, const FontDesc& font, int width, uint32_t format) const
{
    int cw = fontCharWidth(font);
    int lh = fontLineHeight(font);
    // 0 means no wrapping, which also covers a width narrower than one character.
    int maxChars = width > 0 ? width / cw : 0;
    int lines = 0;
    int widest = 0;
    size_t pos = 0;
    while (true) {
        size_t end = text.find('\n', pos);
        std::string ln = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (!ln.empty() && ln.back() == '\r')
            ln.pop_back();
        int n = static_cast<int>(ln.size());
        if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE) && maxChars > 0 && n > maxChars) {
            // Wraps by character count, not at word boundaries: 25 characters at 10 per line take
            // (25 + 9) / 10 = 3 lines.
            lines += (n + maxChars - 1) / maxChars;
            widest = std::max(widest, maxChars);
        } else {
            ++lines;
            widest = std::max(widest, n);
        }
        // Tested after counting, so empty text is one line high and a trailing newline adds an
        // empty line. With DT_SINGLELINE, whatever follows the first newline is ignored.
        if (end == std::string::npos || (format & DT_SINGLELINE))
            break;
        pos = end + 1;
    }
    return Rect{0, 0, widest * cw, lines * lh};
}

void Canvas::blit(const Bitmap& src, int sx, int sy, int w, int h, int dx, int dy,
                  const std::vector<ColourMapping>& map)
{
    PaintOp op;
    op.type = PaintOp::Blit;
    op.rect = Rect{dx, dy, w, h};
    op.bitmap = src.id();
    op.srcX = sx;
    op.srcY = sy;
    m_ops.push_back(op);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (!src.contains(sx + x, sy + y) || !m_pixels.contains(dx + x, dy + y))
                continue;
            Colour c = src.at(sx + x, sy + y);
            for (const ColourMapping& m : map) {
                if (m.from == c) {
                    c = m.to;
                    // The first match wins and its result is not mapped again, so a map can swap
                    // two colours.
                    break;
                }
            }
            m_pixels.set(dx + x, dy + y, c);
        }
    }
}

std::vector<PaintOp> Canvas::opsOf(PaintOp::Type t) const
{
    std::vector<PaintOp> out;
    for (const PaintOp& op : m_ops)
        if (op.type == t)
            out.push_back(op);
    return out;
}

}  // namespace pv::dlg
