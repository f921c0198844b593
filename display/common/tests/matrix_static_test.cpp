/*
 * Checks how the matrix control turns text into glyph cells, by painting a window control and
 * reading the recorded blits, a few pixels and the control's size. A control is first subclassed
 * onto a window item, then given its layout and text; painting that item by its id yields the
 * operations. The fixture prepares one line of eight characters for the drawing tests, while the
 * size tests build their own controls.
 */
#include <gtest/gtest.h>

#include "display/common/CMatrixStatic.h"
#include "operator_window.h"

using namespace pv::dlg;

namespace {

class Matrix : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(display.subclass(w, 2001));
        // As the operator dialog sets it up.
        display.setNumberOfLines(1);
        display.setNumberOfCharacters(8);
        display.setSize(1);
        display.sizeToCharacters(8);
    }
    std::vector<PaintOp> blits() { return w.paint(2001).opsOf(PaintOp::Blit); }

    // Declared before display, so it is destroyed after the control that is subclassed onto it.
    Window w{optest::operatorTemplate()};
    CMatrixStatic display;
};

} // namespace

TEST_F(Matrix, CellsAreCutFromTheFontBitmap)
{
    display.setText("00;00;00");
    auto b = blits();
    ASSERT_EQ(b.size(), 8u);
    EXPECT_EQ(b[2].bitmap, IDB_MATRIX_LARGE);
    EXPECT_EQ(b[2].srcX, 594);  // ';' is 59: column 27 of row 0
    EXPECT_EQ(b[2].srcY, 0);
    EXPECT_EQ(b[2].rect, (Rect{44, 0, 22, 30}));
    // The font starts at the space, 32, so '0' (48) is column 16.
    EXPECT_EQ(b[0].srcX, 16 * 22);
    // The dots arrive on the control: row 1 of ';' lights dots 1 and 2.
    Canvas c = w.paint(2001);
    // Dots are 4 pixels apart, 3 lit and 1 gap, so dot 1 of the third cell starts at x 48 and row
    // 1 at y 4.
    EXPECT_EQ(c.pixel(44 + 4, 4), MATRIX_ON);
    EXPECT_EQ(c.pixel(44 + 0, 4), MATRIX_OFF);
    EXPECT_EQ(c.pixel(44 + 3, 4), rgb(0, 0, 0));  // between dots
    EXPECT_EQ(w.control(2001)->rect().w, 8 * 22 + 4);
}

TEST_F(Matrix, LinesAndCharactersPerLineLimitTheCells)
{
    display.setText("00;00;001");
    EXPECT_EQ(blits().size(), 8u);

    // Nine characters meet 2 lines of 4: eight are drawn, and the fifth opens the second line. No
    // size is set, and the cells still step by 22 and 30 as with size 1.
    CMatrixStatic two;
    two.subclass(w, 2014);
    two.setNumberOfLines(2);
    two.setNumberOfCharacters(4);
    two.setText("123456789");
    auto b = w.paint(2014).opsOf(PaintOp::Blit);
    ASSERT_EQ(b.size(), 8u);
    EXPECT_EQ(b[4].rect.x, 0);
    EXPECT_EQ(b[4].rect.y, 30);

    // Without a number of lines the limit of 4 characters neither wraps nor cuts, and the ninth
    // cell lands at x 176 on the first line.
    CMatrixStatic endless;
    endless.subclass(w, 2013);
    endless.setNumberOfCharacters(4);
    endless.setText("123456789");
    b = w.paint(2013).opsOf(PaintOp::Blit);
    ASSERT_EQ(b.size(), 9u);
    EXPECT_EQ(b[8].rect, (Rect{8 * 22, 0, 22, 30}));
}

TEST_F(Matrix, SameTextRequestsOneRepaint)
{
    int before = w.control(2001)->repaintRequests();
    display.setText("00;00;05");
    display.setText("00;00;05");
    EXPECT_EQ(w.control(2001)->repaintRequests(), before + 1);
    display.setText("00;00;04");
    EXPECT_EQ(w.control(2001)->repaintRequests(), before + 2);
}

TEST_F(Matrix, BytesOutsideTheFontDrawNothing)
{
    // The "2" is a separate literal because a hex escape takes in every hex digit after it, and
    // \xFF2 would be read as one character.
    display.setText(std::string("1\xC0\x1F\xFF") + "2");
    auto b = blits();
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[1].rect.x, 4 * 22);  // the empty cells keep their places
    EXPECT_EQ(b[1].srcX, 18 * 22);
    // 0x7F is the last glyph: 127 - 32 = 95, which is row 2, column 31 at 32 columns a row.
    display.setText(std::string(1, '\x7F'));
    b = blits();
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].srcX, 31 * 22);
    EXPECT_EQ(b[0].srcY, 2 * 30);
}

TEST_F(Matrix, EmptyTextDrawsNothing)
{
    display.setText("");
    EXPECT_TRUE(w.paint(2001).ops().empty());
}

TEST(MatrixSizes, SizeValueChoosesCellsAndBitmap)
{
    struct Case {
        int size, cellW, cellH, bitmap, bmpW, bmpH;
    };
    // An unlisted size such as 7 gets the same cells and bitmap as 1. Each bitmap holds 32 columns
    // by 3 rows of cells plus their gap: for size 0, 512 / 32 = 16 is 14 + 2 and 66 / 3 = 22 is 20
    // + 2.
    for (Case c : {Case{0, 14, 20, 2004, 512, 66}, Case{2, 10, 14, 2005, 352, 45}, Case{1, 19, 27, 2002, 704, 90},
                   Case{7, 19, 27, 2002, 704, 90}}) {
        CMatrixStatic m;
        m.setSize(c.size);
        EXPECT_EQ(m.getCellWidth(), c.cellW) << c.size;
        EXPECT_EQ(m.getCellHeight(), c.cellH) << c.size;
        EXPECT_EQ(m.getBitmapId(), c.bitmap) << c.size;
        const Bitmap& b = matrixFontBitmap(c.bitmap);
        EXPECT_EQ(b.width(), c.bmpW) << c.size;
        EXPECT_EQ(b.height(), c.bmpH) << c.size;
    }
    // An unknown bitmap id gives a bitmap of width 0, and a character outside the font gives an
    // unlit row.
    EXPECT_EQ(matrixFontBitmap(1).width(), 0);
    EXPECT_EQ(matrixGlyphRow(';', 1), 0x0C);
    EXPECT_EQ(matrixGlyphRow(0xC0, 1), 0);
}

TEST(MatrixSizes, SizeToLinesKeepsTheWidth)
{
    Window w(optest::operatorTemplate());
    CMatrixStatic m;
    m.subclass(w, 2001);
    m.setSize(0);
    m.sizeToLines(2);
    // Each line takes the 20 pixel cell and its gap of 2, so two lines and the extra 4 make 48.
    EXPECT_EQ(w.control(2001)->rect().h, 2 * 22 + 4);
    EXPECT_EQ(w.control(2001)->rect().w, 178 - 2 + 4);  // client width of the bordered control + 4
}
