// A static control that shows its text as cells of a dot-matrix font bitmap.
#pragma once

#include <string>

#include "display/common/MatrixFont.h"
#include "platform/dialog/pv_dialog.h"

class CMatrixStatic : public pv::dlg::Painter {
public:
    CMatrixStatic();
    ~CMatrixStatic() override;
    CMatrixStatic(const CMatrixStatic&) = delete;
    CMatrixStatic& operator=(const CMatrixStatic&) = delete;

    // Binds the object to a static control of the window and paints it.
    bool subclass(pv::dlg::Window& window, int controlId);
    pv::dlg::Control* control() const { return m_control; }

    // Stores the text and asks for a repaint, unless it is the same text.
    void setText(const std::string& text);
    const std::string& getText() const { return m_text; }
    // 0: 14 x 20, 2: 10 x 14, any other: 19 x 27 pixels a character.
    void setSize(int size);
    void setNumberOfCharacters(int n) { m_charsPerLine = n; }
    void setNumberOfLines(int n) { m_lines = n; }
    // Fit the control to n characters across or n lines down (the other
    // dimension keeps its client size; 4 pixels are added for the frame).
    void sizeToCharacters(int n);
    void sizeToLines(int n);
    // The paint fills the whole background itself.
    bool eraseBackground() const { return true; }

    void paint(pv::dlg::Control& control, pv::dlg::Canvas& canvas) override;

    int getCellWidth() const { return m_cellW; }
    int getCellHeight() const { return m_cellH; }
    int getBitmapId() const { return m_bitmap; }

private:
    pv::dlg::Control* m_control = nullptr;
    std::string m_text;
    pv::dlg::Colour m_on = MATRIX_ON;
    pv::dlg::Colour m_off = MATRIX_OFF;
    pv::dlg::Colour m_background = pv::dlg::rgb(0, 0, 0);
    int m_bitmap = IDB_MATRIX_LARGE;
    int m_cellW = 19;
    int m_cellH = 27;
    int m_gapH = 3;
    int m_gapV = 3;
    int m_lines = 0;
    int m_charsPerLine = 0;
};
