// Painting surface of the dialog layer: colours, rectangles, fonts, bitmaps
// and a canvas that keeps the pixels of fills and bitmap copies together with
// a record of every drawing call (text is recorded, not rasterised).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pv::dlg {

// A colour as Windows keeps it: red in the low byte, then green, then blue.
using Colour = uint32_t;
constexpr Colour rgb(int r, int g, int b)
{
    return static_cast<uint32_t>(r & 0xFF) | (static_cast<uint32_t>(g & 0xFF) << 8) |
           (static_cast<uint32_t>(b & 0xFF) << 16);
}
constexpr int redOf(Colour c) { return static_cast<int>(c & 0xFF); }
constexpr int greenOf(Colour c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int blueOf(Colour c) { return static_cast<int>((c >> 16) & 0xFF); }

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect&) const = default;
    Rect inflated(int d) const { return Rect{x - d, y - d, w + 2 * d, h + 2 * d}; }
};

// A font description (the parts of a LOGFONT that drawing uses). height < 0
// is a character height in pixels, as Windows gives it for a point size.
struct FontDesc {
    std::string face = "MS Sans Serif";
    int height = -11;
    int width = 0;
    int weight = 400;
    bool italic = false;
    bool underline = false;
    int charset = 204;  // Cyrillic

    bool operator==(const FontDesc&) const = default;
};

// Pixel height of a point size at 96 dots per inch, rounded as MulDiv does.
int pointsToHeight(int points);
// Point size of a font height, the inverse of pointsToHeight.
int heightToPoints(int height);

// Text format flags (Windows DT_* values).
constexpr uint32_t DT_LEFT = 0x0000;
constexpr uint32_t DT_CENTER = 0x0001;
constexpr uint32_t DT_RIGHT = 0x0002;
constexpr uint32_t DT_VCENTER = 0x0004;
constexpr uint32_t DT_WORDBREAK = 0x0010;
constexpr uint32_t DT_SINGLELINE = 0x0020;
constexpr uint32_t DT_EXPANDTABS = 0x0040;

// The state of an owner-drawn control when it is painted.
struct DrawItemState {
    bool selected = false;  // pressed
    bool focus = false;
    bool disabled = false;
    bool isDefault = false;
};

// System colours by their Windows index.
constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_BTNFACE = 15;
constexpr int COLOR_BTNSHADOW = 16;
constexpr int COLOR_GRAYTEXT = 17;
constexpr int COLOR_BTNTEXT = 18;
constexpr int COLOR_BTNHIGHLIGHT = 20;
constexpr int COLOR_3DDKSHADOW = 21;
constexpr int COLOR_3DLIGHT = 22;
Colour sysColour(int index);

// An image: width x height colours, row by row.
class Bitmap {
public:
    Bitmap() = default;
    Bitmap(int id, int w, int h, Colour fill = 0);
    int id() const { return m_id; }
    int width() const { return m_w; }
    int height() const { return m_h; }
    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < m_w && y < m_h; }
    Colour at(int x, int y) const { return m_px[static_cast<size_t>(y) * m_w + x]; }
    void set(int x, int y, Colour c) { m_px[static_cast<size_t>(y) * m_w + x] = c; }

private:
    int m_id = 0;
    int m_w = 0;
    int m_h = 0;
    std::vector<Colour> m_px;
};

// One colour of a bitmap replaced by another while it is copied.
struct ColourMapping {
    Colour from;
    Colour to;
};

// One recorded drawing call.
struct PaintOp {
    enum Type { Fill, Frame, Line, FocusRect, Text, Blit };
    Type type = Fill;
    Rect rect;  // target area (Line: x, y to x + w, y + h)
    Colour colour = 0;
    std::string text;
    uint32_t format = 0;
    FontDesc font;
    int bitmap = 0;  // Blit: source bitmap id and position
    int srcX = 0;
    int srcY = 0;
};

class Canvas {
public:
    Canvas(int w, int h);
    int width() const { return m_pixels.width(); }
    int height() const { return m_pixels.height(); }

    void fillRect(const Rect& r, Colour c);
    void frameRect(const Rect& r, Colour c);  // one-pixel frame
    void line(int x1, int y1, int x2, int y2, Colour c);
    void focusRect(const Rect& r);  // dotted
    // Text with a transparent background.
    void drawText(const Rect& r, const std::string& text, Colour c, const FontDesc& font, uint32_t format);
    // Size a text takes: lines broken at "\r\n"/"\n" and, with DT_WORDBREAK, at
    // blanks to fit the width (average character width of the font).
    Rect measureText(const std::string& text, const FontDesc& font, int width, uint32_t format) const;
    // Copies w x h pixels from (sx, sy) of the bitmap to (dx, dy), mapping the
    // listed colours. Only what lies inside both the bitmap and the canvas is
    // read and written.
    void blit(const Bitmap& src, int sx, int sy, int w, int h, int dx, int dy,
              const std::vector<ColourMapping>& map = {});

    Colour pixel(int x, int y) const { return m_pixels.contains(x, y) ? m_pixels.at(x, y) : 0; }
    const std::vector<PaintOp>& ops() const { return m_ops; }
    // Ops of one type, in drawing order.
    std::vector<PaintOp> opsOf(PaintOp::Type t) const;

private:
    Bitmap m_pixels;
    std::vector<PaintOp> m_ops;
};

// Average character width and line height of a font, in pixels.
int fontCharWidth(const FontDesc& f);
int fontLineHeight(const FontDesc& f);

}  // namespace pv::dlg
