// Terminal back end of the dialog layer. When the environment variable UI_TTY
// names a terminal when the first window is created, the layer opens it, puts
// it in raw mode and keeps it until the last window is gone. The window shown
// last is drawn there (VT100 cursor addressing, 24-bit colours, cp1251 text
// converted to UTF-8); keys typed there are posted to that window as
// WM_KEYDOWN (Windows virtual-key codes) and, for characters, WM_CHAR.
//
// Cells: one column is 4 horizontal dialog units (6 pixels), one row 8
// vertical dialog units (13 pixels); row 0 carries the window title.
#pragma once

#include <functional>
#include <string>

namespace pv::dlg {

class Window;

namespace term {

// A terminal back end runs in this copy of the layer.
bool active();

// Called by windows: creation, destruction, a change of visibility.
void attach(Window* w);
void detach(Window* w);
void shown(Window* w, bool visible);
// Owner thread of w: draws w when it is the window on top. A window larger
// than the terminal is not drawn: the screen says the size it needs and the
// size the terminal has. A change of the terminal's size, and Ctrl-L, draw
// the top window afresh.
void draw(Window& w);

// Called once, on the terminal's reader thread, when the terminal hangs up
// (its far end closed); the back end then reads no more keys. An empty
// handler removes it.
void setHangUpHandler(std::function<void()> handler);

// cp1251 to UTF-8 and back (unknown bytes become '?').
std::string toUtf8(const std::string& cp1251);
std::string fromUtf8(const std::string& utf8);

}  // namespace term
}  // namespace pv::dlg
