/*
 * Draws the logo by enlarging a text picture: each character becomes a square block of pixels in
 * the colour colourOf gives it. Both resource ids are registered with the same picture.
 */
#include "display/common/DlgLogo.h"

#include <cstring>

#include "platform/dialog/pv_dlg_services.h"

namespace {

// A card with its chip and the letters "PV", one character a point:
// '.' paper, 'B' card, 'G' chip, 'W' letters and the number's groups.
constexpr int kWidth = 30;
constexpr int kHeight = 18;
constexpr const char* kPicture[kHeight] = {
    "..............................",
    ".BBBBBBBBBBBBBBBBBBBBBBBBBBBB.",
    ".BBBBBBBBBBBBBBBBBBBBBBBBBBBB.",
    ".BBGGGGGBBBBBBBWWWWBBBWBBBBWB.",
    ".BBGGGGGBBBBBBBWBBBWBBWBBBBWB.",
    ".BBGGGGGBBBBBBBWBBBWBBWBBBBWB.",
    ".BBGGGGGBBBBBBBWWWWBBBBWBBWBB.",
    ".BBGGGGGBBBBBBBWBBBBBBBWBBWBB.",
    ".BBBBBBBBBBBBBBWBBBBBBBBWWBBB.",
    ".BBBBBBBBBBBBBBWBBBBBBBBWWBBB.",
    ".BBBBBBBBBBBBBBBBBBBBBBBBBBBB.",
    ".BBBBBBBBBBBBBBBBBBBBBBBBBBBB.",
    ".BBWWWWBWWWWBWWWWBWWWWBBBBBBB.",
    ".BBBBBBBBBBBBBBBBBBBBBBBBBBBB.",
    ".BBBBBBBBBBBBBBBBBBBBBBBBBBBB.",
    ".BBBBBBBBBBBBBBBBBBBBBBBBBBBB.",
    ".BBBBBBBBBBBBBBBBBBBBBBBBBBBB.",
    "..............................",
};

pv::dlg::Colour colourOf(char point)
{
    switch (point) {
    case 'B': return kLogoCard;
    case 'G': return kLogoChip;
    case 'W': return kLogoLetters;
    default: return kLogoPaper;
    }
}

}  // namespace

pv::dlg::Bitmap dlgLogoBitmap(int resourceId)
{
    // The bitmap is 180 x 108 pixels, 30 x 18 points at scale 6. It starts as paper, so points
    // that a short row leaves out stay paper. The point at column 3, row 3 is chip and fills
    // pixels 18 to 23 both ways.
    pv::dlg::Bitmap b(resourceId, kWidth * kLogoScale, kHeight * kLogoScale, kLogoPaper);
    for (int y = 0; y < kHeight; ++y) {
        const char* row = kPicture[y];
        for (int x = 0; x < kWidth && x < static_cast<int>(std::strlen(row)); ++x)
            for (int dy = 0; dy < kLogoScale; ++dy)
                for (int dx = 0; dx < kLogoScale; ++dx)
                    b.set(x * kLogoScale + dx, y * kLogoScale + dy, colourOf(row[x]));
    }
    return b;
}

void dlgAddLogoResources()
{
    // The initialiser of a local static runs once, even with several threads calling, so opening a
    // second dialog adds nothing.
    static const bool added = [] {
        pv::dlg::addBitmapResource(dlgLogoBitmap(7006));
        pv::dlg::addBitmapResource(dlgLogoBitmap(7004));
        return true;
    }();
    (void)added;
}
