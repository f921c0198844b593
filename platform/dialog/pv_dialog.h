// A small dialog layer: dialog windows built from a template, their controls,
// a message queue per window with a modal loop, periodic timers, keyboard and
// mouse input as window messages, and owner-drawn painting onto a canvas.
//
// Two back ends share this interface. The headless one (the default) keeps
// everything in memory; Window::dump gives a text picture for assertions. When
// the environment variable UI_TTY names a terminal, the topmost shown window is
// also drawn there with VT100 sequences and keys typed there arrive as
// WM_KEYDOWN/WM_CHAR messages (see pv_dlg_terminal.h).
//
// Threads: post() and the input helpers may be called from any thread; every
// other operation of a window and of its controls belongs to the thread that
// runs the window's loop (its owner thread).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dialog/pv_dlg_canvas.h"
#include "platform/dialog/pv_dlg_services.h"

namespace pv::dlg {

// ---- Window messages, notifications and key codes (Windows numbering) ----

constexpr uint32_t WM_NULL = 0x0000;
constexpr uint32_t WM_DESTROY = 0x0002;
constexpr uint32_t WM_ACTIVATE = 0x0006;
constexpr uint32_t WM_KILLFOCUS = 0x0008;
constexpr uint32_t WM_PAINT = 0x000F;
constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_CHAR = 0x0102;
constexpr uint32_t WM_COMMAND = 0x0111;
constexpr uint32_t WM_SYSCOMMAND = 0x0112;
constexpr uint32_t WM_TIMER = 0x0113;
constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
constexpr uint32_t WM_LBUTTONUP = 0x0202;
constexpr uint32_t WM_CTLCOLOREDIT = 0x0133;
constexpr uint32_t WM_CTLCOLORDLG = 0x0136;
constexpr uint32_t WM_CTLCOLORSTATIC = 0x0138;
constexpr uint32_t WM_USER = 0x0400;

constexpr uintptr_t SC_CLOSE = 0xF060;
constexpr uintptr_t WA_INACTIVE = 0;
constexpr uintptr_t WA_ACTIVE = 1;

// Notification codes carried in the high word of a WM_COMMAND wParam.
constexpr int BN_CLICKED = 0;
constexpr int CBN_SELCHANGE = 1;
constexpr int EN_KILLFOCUS = 0x0200;
constexpr int EN_CHANGE = 0x0300;
constexpr int LVN_ITEMCHANGED = 0x7F00;  // our own: the list view's focus row moved

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

constexpr int VK_BACK = 0x08;
constexpr int VK_TAB = 0x09;
constexpr int VK_RETURN = 0x0D;
constexpr int VK_ESCAPE = 0x1B;
constexpr int VK_SPACE = 0x20;
constexpr int VK_LEFT = 0x25;
constexpr int VK_UP = 0x26;
constexpr int VK_RIGHT = 0x27;
constexpr int VK_DOWN = 0x28;
constexpr int VK_DELETE = 0x2E;

// Shift state of a WM_KEYDOWN, carried in its lParam.
constexpr intptr_t KEY_SHIFT = 1;

constexpr uintptr_t makeWParam(int low, int high)
{
    return (static_cast<uintptr_t>(high & 0xFFFF) << 16) | static_cast<uintptr_t>(low & 0xFFFF);
}
constexpr int loWord(uintptr_t v) { return static_cast<int>(v & 0xFFFF); }
constexpr int hiWord(uintptr_t v) { return static_cast<int>((v >> 16) & 0xFFFF); }

// The colours of a control's standard look, or of the dialog's background,
// that a control-colour message asks the window procedure for. The message is
// sent, not posted: its wParam points to this record, its lParam is the
// control's id (0 for the dialog). The record comes filled with the layer's
// defaults; a procedure that wants others changes them and sets 'chosen'
// (the brush it answers with). Static controls (labels, pictures, group
// boxes, check boxes and read-only or disabled edits) ask with
// WM_CTLCOLORSTATIC, edits and combo boxes with WM_CTLCOLOREDIT, the dialog
// with WM_CTLCOLORDLG; other controls do not ask.
struct CtlColour {
    Colour brush = 0;           // background fill
    Colour text = 0;            // text colour
    bool opaqueText = false;    // text drawn on textBackground (else transparent)
    Colour textBackground = 0;
    bool chosen = false;
};

// ---- Templates ----

enum class Kind {
    Label,     // static text
    Edit,
    CheckBox,
    DropList,  // drop-down list, not editable
    Combo,     // combo box with an editable field
    ListView,  // report view
    RichEdit,  // multi-line log
    Button,
    GroupBox,
    Picture,   // static bitmap: the bitmap resource of its template's id
};

// Control styles (bit set).
enum Style : uint32_t {
    kAlignLeft = 0,
    kAlignCenter = 1,
    kAlignRight = 2,
    kAlignMask = 3,
    kCenterImage = 1u << 2,  // static: text centred vertically
    kNotify = 1u << 3,
    kBorder = 1u << 4,
    kClientEdge = 1u << 5,
    kHidden = 1u << 6,
    kDisabled = 1u << 7,
    kSorted = 1u << 8,
    kNumber = 1u << 9,  // edit: digits only
    kMultiline = 1u << 10,
    kDefaultButton = 1u << 11,
    kReadOnly = 1u << 12,
};

// Positions and sizes in dialog units of the template's font.
struct ControlTemplate {
    int id = -1;
    Kind kind = Kind::Label;
    int x = 0, y = 0, w = 0, h = 0;
    std::string text;
    uint32_t style = 0;
    int resource = 0;  // picture: bitmap resource id
    int limit = 0;     // edit: most characters, 0 for no limit
};

struct DialogTemplate {
    int id = 0;
    std::string title;
    int w = 0, h = 0;  // client size in dialog units
    std::string fontFace = "MS Sans Serif";
    int fontPoints = 8;
    std::vector<ControlTemplate> controls;
};

// Dialog units to pixels for the template font (8 pt: 6 x 13 pixel base units).
Rect dluToPixels(const Rect& dlu);

// ---- Controls ----

class Window;
class Control;

// Paints a control that draws itself (owner-drawn buttons, labels, the
// dot-matrix display). The canvas covers the control's client area.
class Painter {
public:
    virtual ~Painter() = default;
    virtual void paint(Control& control, Canvas& canvas) = 0;
};

struct ListColumn {
    std::string text;
    int width = 0;   // pixels
    int format = 0;  // 0 left, 1 right, 2 centre
};

class Control {
public:
    Control(Window& owner, const ControlTemplate& t);
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    Window& window() { return m_owner; }
    int id() const { return m_id; }
    Kind kind() const { return m_kind; }
    uint32_t style() const { return m_style; }
    int resource() const { return m_resource; }

    // Pixels, relative to the dialog's client area.
    Rect rect() const { return m_rect; }
    Rect clientRect() const;
    void setSize(int w, int h);  // keeps the position
    void move(int x, int y);

    const std::string& text() const { return m_text; }
    void setText(const std::string& text);

    bool visible() const { return m_visible; }
    void show(bool on);
    bool enabled() const { return m_enabled; }
    void enable(bool on);
    bool focused() const;
    bool canFocus() const;

    int limit() const { return m_limit; }
    void setLimit(int n) { m_limit = n; }

    // Items of drop-down lists and combo boxes; a sorted control keeps them in
    // byte order. Selection -1 means none.
    int addItem(const std::string& item);
    bool removeItem(int index);
    void clearItems();
    const std::vector<std::string>& items() const { return m_items; }
    int findExact(const std::string& item) const;
    int selection() const { return m_selection; }
    bool setSelection(int index);  // false (and no change) when out of range, -1 clears
    std::string selectedText() const;

    int check() const { return m_check; }
    void setCheck(int state);

    // Report list view: columns, rows of cells, full-row selection and the row
    // that carries the focus mark (-1 none).
    int insertColumn(int index, const ListColumn& column);
    bool deleteColumn(int index);
    const std::vector<ListColumn>& columns() const { return m_columns; }
    int insertRow(int index, const std::string& firstCell);
    bool setCell(int row, int column, const std::string& text);
    std::string cell(int row, int column) const;
    int rowCount() const { return static_cast<int>(m_rows.size()); }
    void deleteAllRows();
    int focusRow() const { return m_focusRow; }
    void setFocusRow(int row);
    int selectedRow() const { return m_selectedRow; }
    void setSelectedRow(int row);
    bool fullRowSelect() const { return m_fullRow; }
    void setFullRowSelect(bool on);

    // Multi-line text (rich edit): lines are separated by "\n" (a "\r" before
    // it belongs to the line end).
    int lineCount() const;
    int lineIndex(int line) const;  // offset of the line's first character, -1 beyond the end
    void setSel(int start, int end);  // -1 as end: to the end of the text
    void replaceSel(const std::string& text);

    // Look of a standard control (owner-drawn ones keep their own).
    void setTextColour(Colour c);
    void setBackground(Colour c);
    bool hasTextColour() const { return m_hasTextColour; }
    bool hasBackground() const { return m_hasBackground; }
    Colour textColour() const { return m_textColour; }
    Colour background() const { return m_background; }
    void setBold(bool on);
    bool bold() const { return m_bold; }
    void setPointSize(int points);
    int pointSize() const { return m_points; }
    void setFontFace(const std::string& face);
    const std::string& fontFace() const { return m_fontFace; }

    // Owner drawing: the painter paints the control from now on (null: the
    // standard look again). invalidate() asks for a repaint; the count of
    // requests lets tests see how often a control asked.
    void setPainter(Painter* p);
    Painter* painter() const { return m_painter; }
    void invalidate();
    int repaintRequests() const { return m_repaints; }

    // Mouse button held on the control (a button's pressed look).
    bool pressed() const { return m_pressed; }
    void setPressed(bool on);
    // The state an owner-drawn button paints.
    DrawItemState drawItemState() const;

private:
    void changed();

    Window& m_owner;
    int m_id;
    Kind m_kind;
    uint32_t m_style;
    int m_resource;
    int m_limit;
    Rect m_rect;
    std::string m_text;
    bool m_visible;
    bool m_enabled;
    std::vector<std::string> m_items;
    int m_selection = -1;
    int m_check = 0;
    std::vector<ListColumn> m_columns;
    std::vector<std::vector<std::string>> m_rows;
    int m_focusRow = -1;
    int m_selectedRow = -1;
    bool m_fullRow = false;
    int m_selStart = 0;
    int m_selEnd = 0;
    bool m_hasTextColour = false;
    bool m_hasBackground = false;
    Colour m_textColour = 0;
    Colour m_background = 0;
    bool m_bold = false;
    int m_points = 8;
    std::string m_fontFace;
    Painter* m_painter = nullptr;
    int m_repaints = 0;
    bool m_pressed = false;
};

// ---- Windows ----

// An item of a window's system menu: a separator, or a text with the
// command it sends (WM_SYSCOMMAND, the command in wParam).
struct MenuItem {
    bool separator = false;
    std::string text;
    int command = 0;
};

struct Msg {
    uint32_t message = WM_NULL;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

class Window {
public:
    // Returns true when it has handled (swallowed) the message.
    using Hook = std::function<bool(Msg&)>;

    explicit Window(const DialogTemplate& t, Window* parent = nullptr);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    int templateId() const { return m_templateId; }
    Window* parent() const { return m_parent; }
    Rect clientRect() const { return m_client; }
    const std::string& fontFace() const { return m_fontFace; }
    int fontPoints() const { return m_fontPoints; }

    // First control with the id, or null.
    Control* control(int id);
    const Control* control(int id) const;
    const std::vector<std::unique_ptr<Control>>& controls() const { return m_controls; }

    const std::string& title() const { return m_title; }
    void setTitle(const std::string& title);
    bool visible() const { return m_visible; }
    void show(bool on);
    // Items the program added to the system menu (the close command is the
    // layer's own and not listed).
    const std::vector<MenuItem>& systemMenu() const { return m_systemMenu; }
    void appendSystemMenu(const MenuItem& item);
    // Icon resources of the window (0 for none).
    void setIcon(int resource, bool big);
    int icon(bool big) const { return big ? m_bigIcon : m_smallIcon; }
    // Placement requests are recorded (there is no window manager).
    void setTopmost(bool on);
    bool topmost() const { return m_topmost; }
    int topmostRequests() const { return m_topmostRequests; }
    void setForeground();
    int foregroundRequests() const { return m_foregroundRequests; }
    void releaseCapture() { ++m_captureReleases; }
    int captureReleases() const { return m_captureReleases; }

    // Keyboard focus: a control id, or 0 for the window itself.
    int focusId() const { return m_focus; }
    void setFocus(int id);

    // ---- Message queue ----
    // Any thread. False once the window is being destroyed.
    bool post(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0);
    // Any thread: ends the running (or the next) modal loop with the code.
    void postQuit(int code = 0);
    // Ends the modal loop with the result (WM_QUIT carrying it).
    void endDialog(int result) { postQuit(result); }
    // Owner thread: runs the loop until WM_QUIT; returns its code.
    int runModal();
    bool inModal() const { return m_inModal; }
    // Owner thread: handles at most one waiting message (a due timer counts),
    // without waiting. True when one was handled. WM_QUIT is left waiting.
    bool pumpOne();
    size_t pending() const;
    // Hooks: the pre-translation hook sees every message first; the handler
    // (the window procedure) sees what the hook and the dialog keys left.
    void setPreTranslate(Hook h) { m_preTranslate = std::move(h); }
    void setHandler(Hook h) { m_handler = std::move(h); }
    // Runs one message through hook, dialog keys, handler and default handling.
    void dispatch(Msg& m);
    // Owner thread: the message sent straight to the window procedure (the
    // handler, then the default handling when the handler left it), past
    // the queue, the pre-translation hook and the dialog keys. True when the
    // handler handled it.
    bool send(Msg& m);
    // Owner thread: the layer's own handling of a message, for a handler
    // that handles a message and wants the default handling too.
    void defaultHandling(Msg& m) { defaultProcess(m); }
    // Owner thread: the colours of a control's standard look, or with null
    // of the dialog's background, as the window procedure chooses them.
    CtlColour colours(const Control* control);

    // ---- Timers (periodic, on the layer's clock) ----
    // Returns the id (the one given; 0 is refused).
    uint32_t setTimer(uint32_t id, uint32_t periodMs);
    bool killTimer(uint32_t id);

    // ---- Input, from any thread (they post) ----
    void keyDown(int vk, bool shift = false);
    void typeChar(char c);              // one cp1251 character
    void typeText(const std::string&);  // WM_KEYDOWN + WM_CHAR per character
    void click(int controlId);          // button down and up on the control
    void activate(bool active);
    void loseFocus();
    void sysClose();

    // ---- Painting (owner thread) ----
    // Paints the control as the screen would: its painter, or the standard look.
    Canvas paint(int controlId);
    void markDirty() { m_dirty = true; }
    // Draws the window to the terminal back end when one is active and the
    // window changed since its last drawing.
    void render(bool force = false);

    // Text picture of the window and its controls, one line per control.
    std::string dump() const;

private:
    struct Timer {
        uint32_t id;
        int64_t period;
        int64_t due;
    };
    bool next(Msg& m, bool wait);
    bool dueTimer(Msg& m, int64_t now);
    bool dialogKeys(Msg& m);
    void defaultProcess(Msg& m);
    void moveFocus(bool back);
    void notify(const Control& c, int code);
    void editChar(Control& c, unsigned char ch);

    int m_templateId;
    Window* m_parent;
    Rect m_client;
    std::string m_fontFace;
    int m_fontPoints;
    std::vector<std::unique_ptr<Control>> m_controls;
    std::string m_title;
    std::vector<MenuItem> m_systemMenu;
    int m_bigIcon = 0;
    int m_smallIcon = 0;
    bool m_visible = false;
    bool m_topmost = false;
    int m_topmostRequests = 0;
    int m_foregroundRequests = 0;
    int m_captureReleases = 0;
    int m_focus = 0;
    bool m_dirty = true;
    bool m_inModal = false;

    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Msg> m_queue;
    std::vector<Timer> m_timers;
    bool m_closing = false;

    Hook m_preTranslate;
    Hook m_handler;
};

}  // namespace pv::dlg
