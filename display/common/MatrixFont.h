// Font bitmaps of the dot-matrix display: the characters 32 to 127 in three
// rows of 32 cells, each character a 5 x 7 grid of dots at the top left of its
// cell. Lit dots are MATRIX_ON, unlit dots MATRIX_OFF, the rest black.
#pragma once

#include "platform/dialog/pv_dlg_canvas.h"

constexpr int IDB_MATRIX_LARGE = 2002;   // 19 x 27 cells, gaps 3
constexpr int IDB_MATRIX_MEDIUM = 2004;  // 14 x 20 cells, gaps 2
constexpr int IDB_MATRIX_SMALL = 2005;   // 10 x 14 cells, gaps 1

constexpr pv::dlg::Colour MATRIX_ON = pv::dlg::rgb(63, 181, 255);
constexpr pv::dlg::Colour MATRIX_OFF = pv::dlg::rgb(23, 64, 103);

// The bitmap of a resource id above (built on first use); an empty bitmap for
// any other id.
const pv::dlg::Bitmap& matrixFontBitmap(int resourceId);

// The dot pattern of a character: row r (0 to 6) of code c (32 to 127) as five
// bits, the leftmost dot in bit 4; 0 outside that range.
int matrixGlyphRow(int code, int row);
