/*
 * Runs a dialog in memory: controls built from a template, a message queue with timers, default
 * handling of keys and mouse, and drawing through the terminal layer. Input is posted as messages;
 * runModal or pumpOne takes them out with next, and dispatch offers them to the pre-translate
 * hook, the dialog keys, the handler and the default processing until one takes them. Changes to
 * controls mark the window dirty, and the loop redraws after a message when that mark is set.
 * m_lock guards the queue, the timers and the closing flag; the control setters take no lock here.
 */
#include "platform/dialog/pv_dialog.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "platform/dialog/pv_dlg_terminal.h"

namespace pv::dlg {

// Multiplying before dividing keeps the precision, and the fraction is dropped at the end: 50 by
// 14 units become 75 by 22 pixels (14 * 13 / 8 = 22.75).
Rect dluToPixels(const Rect& d)
{
    // Base units of the 8-point dialog font: 6 pixels wide, 13 high; a
    // horizontal dialog unit is a quarter of the first, a vertical one an
    // eighth of the second.
    return Rect{d.x * 6 / 4, d.y * 13 / 8, d.w * 6 / 4, d.h * 13 / 8};
}

// ---- Control ----

Control::Control(Window& owner, const ControlTemplate& t)
    : m_owner(owner), m_id(t.id), m_kind(t.kind), m_style(t.style), m_resource(t.resource), m_limit(t.limit),
      m_rect(dluToPixels(Rect{t.x, t.y, t.w, t.h})), m_text(t.text), m_visible(!(t.style & kHidden)),
      m_enabled(!(t.style & kDisabled)), m_points(owner.fontPoints()), m_fontFace(owner.fontFace())
{
}

// Marks the window and draws nothing itself, so several changes made while one message is handled
// cost a single redraw.
void Control::changed() { m_owner.markDirty(); }

Rect Control::clientRect() const
{
    // Both edges count on two sides: with border and client edge b is 3, so a 100 by 20 control
    // has a 94 by 14 client area. The origin is the control's own corner, not the window's.
    int b = ((m_style & kBorder) ? 1 : 0) + ((m_style & kClientEdge) ? 2 : 0);
    return Rect{0, 0, std::max(0, m_rect.w - 2 * b), std::max(0, m_rect.h - 2 * b)};
}

void Control::setSize(int w, int h)
{
    m_rect.w = std::max(0, w);
    m_rect.h = std::max(0, h);
    changed();
}

void Control::move(int x, int y)
{
    m_rect.x = x;
    m_rect.y = y;
    changed();
}

void Control::setText(const std::string& text)
{
    m_text = text;
    changed();
}

void Control::show(bool on)
{
    m_visible = on;
    // A hidden control must not keep the focus; id 0 means that no control has it. For an edit or
    // combo, setFocus also queues EN_KILLFOCUS.
    if (!on && focused())
        m_owner.setFocus(0);
    changed();
}

void Control::enable(bool on)
{
    // Disabling leaves the focus id as it is; dialogKeys then ignores the control because canFocus
    // is false.
    m_enabled = on;
    changed();
}

// Id 0 is the mark for no focus, so a control with id 0 does not count as focused even when the
// window's focus id is 0.
bool Control::focused() const { return m_owner.focusId() == m_id && m_id != 0; }

// Decides which controls moveFocus visits, which ones a click focuses and whether dialogKeys lets
// the focused one receive keys. Visibility and enabling are read at the time of the call, so the
// answer can change between messages.
bool Control::canFocus() const
{
    if (!m_visible || !m_enabled)
        return false;
    switch (m_kind) {
    case Kind::Edit:
    case Kind::CheckBox:
    case Kind::DropList:
    case Kind::Combo:
    case Kind::ListView:
    case Kind::RichEdit:
    case Kind::Button: return true;
    default: return false;
    }
}

int Control::addItem(const std::string& item)
{
    size_t at = m_items.size();
    // upper_bound puts a new item after equal ones. It needs the list to be in order already,
    // which holds as long as items enter through this method; the order is that of std::string, so
    // capitals come before small letters.
    if (m_style & kSorted)
        at = static_cast<size_t>(std::upper_bound(m_items.begin(), m_items.end(), item) - m_items.begin());
    m_items.insert(m_items.begin() + static_cast<long>(at), item);
    // The selection is an index, so it moves along to stay on the same item: inserting at 1 turns
    // selection 2 into 3. A selection of -1 stays, because at is not negative.
    if (m_selection >= static_cast<int>(at))
        ++m_selection;
    changed();
    return static_cast<int>(at);
}

bool Control::removeItem(int index)
{
    if (index < 0 || index >= static_cast<int>(m_items.size()))
        return false;
    m_items.erase(m_items.begin() + index);
    // Removing the selected item leaves no selection instead of passing it to a neighbour; a
    // selection further down moves up by one to stay on its item.
    if (m_selection == index)
        m_selection = -1;
    else if (m_selection > index)
        --m_selection;
    changed();
    return true;
}

void Control::clearItems()
{
    m_items.clear();
    m_selection = -1;
    changed();
}

int Control::findExact(const std::string& item) const
{
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i] == item)
            return static_cast<int>(i);
    return -1;
}

bool Control::setSelection(int index)
{
    if (index < -1 || index >= static_cast<int>(m_items.size()))
        return false;
    m_selection = index;
    // A combo shows its own text, so choosing an item copies it there. Clearing the selection with
    // -1 leaves that text alone.
    if (m_kind == Kind::Combo && index >= 0)
        m_text = m_items[static_cast<size_t>(index)];
    changed();
    return true;
}

std::string Control::selectedText() const
{
    if (m_selection >= 0 && m_selection < static_cast<int>(m_items.size()))
        return m_items[static_cast<size_t>(m_selection)];
    // Without a selected item a combo answers with what was typed into it, and the other kinds
    // with empty text.
    return m_kind == Kind::Combo ? m_text : std::string();
}

void Control::setCheck(int state)
{
    m_check = state;
    changed();
}

int Control::insertColumn(int index, const ListColumn& column)
{
    int at = std::clamp(index, 0, static_cast<int>(m_columns.size()));
    m_columns.insert(m_columns.begin() + at, column);
    // Rows may hold fewer cells than there are columns, as cells appear when they are set. A row
    // that ends before the new column needs no shift: cell() reads the absent cell as empty.
    for (auto& row : m_rows)
        if (static_cast<int>(row.size()) > at)
            row.insert(row.begin() + at, std::string());
    changed();
    return at;
}

bool Control::deleteColumn(int index)
{
    if (index < 0 || index >= static_cast<int>(m_columns.size()))
        return false;
    m_columns.erase(m_columns.begin() + index);
    // The cells must go together with the column, or the texts to its right would show under the
    // wrong headings.
    for (auto& row : m_rows)
        if (static_cast<int>(row.size()) > index)
            row.erase(row.begin() + index);
    changed();
    return true;
}

int Control::insertRow(int index, const std::string& firstCell)
{
    int at = std::clamp(index, 0, static_cast<int>(m_rows.size()));
    m_rows.insert(m_rows.begin() + at, std::vector<std::string>{firstCell});
    // Both marks are row indexes and follow their row when one is inserted at or above it:
    // inserting at 0 turns focus row 0 into 1. A mark of -1 stays.
    if (m_focusRow >= at)
        ++m_focusRow;
    if (m_selectedRow >= at)
        ++m_selectedRow;
    changed();
    return at;
}

bool Control::setCell(int row, int column, const std::string& text)
{
    if (row < 0 || row >= static_cast<int>(m_rows.size()) || column < 0)
        return false;
    auto& r = m_rows[static_cast<size_t>(row)];
    // Setting a cell beyond the row's end fills the gap with empty cells. The column is not
    // compared with the column list, so cells can be filled before their column is inserted.
    if (static_cast<int>(r.size()) <= column)
        r.resize(static_cast<size_t>(column) + 1);
    r[static_cast<size_t>(column)] = text;
    changed();
    return true;
}

std::string Control::cell(int row, int column) const
{
    if (row < 0 || row >= static_cast<int>(m_rows.size()) || column < 0)
        return std::string();
    const auto& r = m_rows[static_cast<size_t>(row)];
    return column < static_cast<int>(r.size()) ? r[static_cast<size_t>(column)] : std::string();
}

void Control::deleteAllRows()
{
    m_rows.clear();
    m_focusRow = -1;
    m_selectedRow = -1;
    changed();
}

void Control::setFocusRow(int row)
{
    // A row outside the list clears the mark, so a row number stored here is valid at this moment.
    m_focusRow = (row >= 0 && row < rowCount()) ? row : -1;
    changed();
}

void Control::setSelectedRow(int row)
{
    m_selectedRow = (row >= 0 && row < rowCount()) ? row : -1;
    changed();
}

void Control::setFullRowSelect(bool on)
{
    m_fullRow = on;
    changed();
}

int Control::lineCount() const
{
    // Counts line breaks plus one: empty text has one line, and "a\nb\n" has three, the last of
    // them empty.
    return 1 + static_cast<int>(std::count(m_text.begin(), m_text.end(), '\n'));
}

int Control::lineIndex(int line) const
{
    if (line < 0)
        return -1;
    size_t pos = 0;
    for (int i = 0; i < line; ++i) {
        size_t nl = m_text.find('\n', pos);
        if (nl == std::string::npos)
            return -1;
        pos = nl + 1;
    }
    return static_cast<int>(pos);
}

void Control::setSel(int start, int end)
{
    int n = static_cast<int>(m_text.size());
    m_selStart = std::clamp(start, 0, n);
    // A negative end means the end of the text, so setSel(0, -1) selects everything. Offsets are
    // in bytes, and reversed ends are swapped below, so that m_selStart <= m_selEnd.
    m_selEnd = end < 0 ? n : std::clamp(end, 0, n);
    if (m_selEnd < m_selStart)
        std::swap(m_selStart, m_selEnd);
}

void Control::replaceSel(const std::string& text)
{
    int n = static_cast<int>(m_text.size());
    // The text may have become shorter since setSel, so the stored offsets are clamped again. With
    // a as its lower bound, b - a cannot be negative.
    int a = std::clamp(m_selStart, 0, n);
    int b = std::clamp(m_selEnd, a, n);
    m_text.replace(static_cast<size_t>(a), static_cast<size_t>(b - a), text);
    // The selection collapses behind the inserted text, so repeated calls append one after
    // another: replacing 2 to 4 of "abcdef" by "X" gives "abXef" with both ends at 3.
    m_selStart = m_selEnd = a + static_cast<int>(text.size());
    changed();
}

void Control::setTextColour(Colour c)
{
    m_textColour = c;
    m_hasTextColour = true;
    changed();
}

void Control::setBackground(Colour c)
{
    m_background = c;
    m_hasBackground = true;
    changed();
}

void Control::setBold(bool on)
{
    m_bold = on;
    changed();
}

void Control::setPointSize(int points)
{
    m_points = points;
    changed();
}

void Control::setFontFace(const std::string& face)
{
    m_fontFace = face;
    changed();
}

void Control::setPainter(Painter* p)
{
    m_painter = p;
    changed();
}

void Control::invalidate()
{
    // Counts the requests besides marking the window, so repeated calls remain countable even when
    // they lead to one redraw.
    ++m_repaints;
    changed();
}

void Control::setPressed(bool on)
{
    m_pressed = on;
    changed();
}

DrawItemState Control::drawItemState() const
{
    DrawItemState s;
    // Selected here means held down by the mouse, not a selection in a list.
    s.selected = m_pressed;
    s.focus = focused();
    s.disabled = !m_enabled;
    s.isDefault = (m_style & kDefaultButton) != 0;
    return s;
}

// ---- Window ----

Window::Window(const DialogTemplate& t, Window* parent)
    : m_templateId(t.id), m_parent(parent), m_client(dluToPixels(Rect{0, 0, t.w, t.h})), m_fontFace(t.fontFace),
      m_fontPoints(t.fontPoints), m_title(t.title)
{
    // A control's constructor asks its owner for the font, so the controls are built in the body,
    // when the font members are already set.
    for (const ControlTemplate& ct : t.controls)
        m_controls.push_back(std::make_unique<Control>(*this, ct));
    // Comes last, so the terminal layer receives a window whose controls exist.
    term::attach(this);
}

Window::~Window()
{
    {
        // The flag is set under the lock and before the detach, so later posts are refused. The
        // block ends first, so that detach runs without the lock held.
        std::lock_guard<std::mutex> g(m_lock);
        m_closing = true;
    }
    term::detach(this);
}

Control* Window::control(int id)
{
    for (auto& c : m_controls)
        if (c->id() == id)
            return c.get();
    return nullptr;
}

const Control* Window::control(int id) const
{
    for (const auto& c : m_controls)
        if (c->id() == id)
            return c.get();
    return nullptr;
}

void Window::appendSystemMenu(const MenuItem& item)
{
    m_systemMenu.push_back(item);
    m_dirty = true;
}

void Window::setIcon(int resource, bool big)
{
    (big ? m_bigIcon : m_smallIcon) = resource;
    m_dirty = true;
}

void Window::setTitle(const std::string& title)
{
    m_title = title;
    markDirty();
}

void Window::show(bool on)
{
    bool was = m_visible;
    m_visible = on;
    markDirty();
    // The terminal layer hears of real changes; showing a visible window again just marks it
    // dirty.
    if (was != on)
        term::shown(this, on);
}

void Window::setTopmost(bool on)
{
    // Records the wish and counts the call; nothing is redrawn, as the dirty mark is not set here.
    m_topmost = on;
    ++m_topmostRequests;
}

void Window::setForeground() { ++m_foregroundRequests; }

void Window::setFocus(int id)
{
    if (id == m_focus)
        return;
    Control* old = control(m_focus);
    // The new id is stored before the old control is reported. EN_KILLFOCUS is posted, not sent,
    // so its handler runs later and already finds the new focus. The id is not checked against
    // canFocus; callers choose it.
    m_focus = id;
    if (old && (old->kind() == Kind::Edit || old->kind() == Kind::Combo))
        notify(*old, EN_KILLFOCUS);
    markDirty();
}

bool Window::post(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Returns false once the destructor has begun, and the message is dropped.
        if (m_closing)
            return false;
        m_queue.push_back(Msg{message, wParam, lParam});
    }
    // Wakes a next that waits for messages. The lock is already released, so the woken thread need
    // not block on it again.
    m_wake.notify_all();
    return true;
}

// The quit message queues behind those posted earlier, which are still handled first; its code
// becomes runModal's result.
void Window::postQuit(int code) { post(WM_QUIT, static_cast<uintptr_t>(code), 0); }

size_t Window::pending() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_queue.size();
}

uint32_t Window::setTimer(uint32_t id, uint32_t periodMs)
{
    if (id == 0)
        return 0;
    // A period of 0 becomes 1 ms, because dueTimer must move the due time forward with each tick.
    int64_t period = periodMs > 0 ? periodMs : 1;
    std::lock_guard<std::mutex> g(m_lock);
    int64_t due = nowMillis() + period;
    // Setting an id that exists restarts that timer with the new period instead of adding a second
    // one, so ids stay unique and killTimer may stop at the first match.
    for (Timer& t : m_timers) {
        if (t.id == id) {
            t.period = period;
            t.due = due;
            return id;
        }
    }
    m_timers.push_back(Timer{id, period, due});
    return id;
}

bool Window::killTimer(uint32_t id)
{
    std::lock_guard<std::mutex> g(m_lock);
    for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
        if (it->id == id) {
            m_timers.erase(it);
            return true;
        }
    }
    return false;
}

// A due timer gives one WM_TIMER when nothing else waits; ticks missed in the
// meantime are not made up for.
bool Window::dueTimer(Msg& m, int64_t now)
{
    // Expects m_lock to be held, as next does. The timer that has been due longest wins, and on a
    // tie the one set first.
    Timer* best = nullptr;
    for (Timer& t : m_timers)
        if (t.due <= now && (!best || t.due < best->due))
            best = &t;
    if (!best)
        return false;
    m = Msg{WM_TIMER, best->id, 0};
    // Adding the period to the old due time keeps the rhythm: due 1000, period 100, now 1050 gives
    // 1100. If that is also past, as at now 1350, the count starts afresh from now and gives 1450.
    best->due += best->period;
    if (best->due <= now)
        best->due = now + best->period;
    return true;
}

// Queued messages go before timers. With wait set it returns only with a message; without it,
// false means that nothing was ready and m is unchanged.
bool Window::next(Msg& m, bool wait)
{
    std::unique_lock<std::mutex> lk(m_lock);
    for (;;) {
        if (!m_queue.empty()) {
            m = m_queue.front();
            m_queue.pop_front();
            return true;
        }
        int64_t now = nowMillis();
        if (dueTimer(m, now))
            return true;
        if (!wait)
            return false;
        // Sleeps until the nearest timer is due, for one second at most. Real time says nothing
        // about a manual clock, so that one is looked at again every 2 ms. A wait of 0 loops
        // straight back to take the due timer.
        int64_t waitMs = 1000;
        if (clockIsManual()) {
            waitMs = 2;
        } else {
            for (const Timer& t : m_timers)
                waitMs = std::min(waitMs, std::max<int64_t>(t.due - now, 0));
        }
        if (waitMs > 0)
            m_wake.wait_for(lk, std::chrono::milliseconds(waitMs));
    }
}

int Window::runModal()
{
    m_inModal = true;
    // Forces the first draw, since the dirty mark may be clear at this point.
    render(true);
    int code = 0;
    for (;;) {
        Msg m;
        next(m, true);
        // Quit ends the loop without reaching dispatch, so neither the hook nor the handler sees
        // it.
        if (m.message == WM_QUIT) {
            code = static_cast<int>(m.wParam);
            break;
        }
        dispatch(m);
        render();
    }
    m_inModal = false;
    return code;
}

bool Window::pumpOne()
{
    Msg m;
    if (!next(m, false))
        return false;
    if (m.message == WM_QUIT) {
        {
            std::lock_guard<std::mutex> g(m_lock);
            // Goes back to the front, so that an enclosing runModal meets it next and still ends.
            // The false below therefore means either an empty queue or a waiting quit.
            m_queue.push_front(m);
        }
        return false;
    }
    dispatch(m);
    render();
    return true;
}

void Window::dispatch(Msg& m)
{
    if (m_preTranslate && m_preTranslate(m))
        return;
    // Keys and characters taken here do not reach the handler; it sees the commands and
    // notifications they post instead.
    if (dialogKeys(m))
        return;
    if (m_handler && m_handler(m))
        return;
    defaultProcess(m);
}

// Handles a message at once, bypassing the queue, the pre-translate hook and the dialog keys. The
// result tells whether the handler took it.
bool Window::send(Msg& m)
{
    if (m_handler && m_handler(m))
        return true;
    defaultProcess(m);
    return false;
}

CtlColour Window::colours(const Control* c)
{
    CtlColour k;
    uint32_t message = WM_NULL;
    if (!c) {
        message = WM_CTLCOLORDLG;
        k.brush = sysColour(COLOR_BTNFACE);
        k.text = sysColour(COLOR_WINDOWTEXT);
    } else {
        const bool field = c->kind() == Kind::Edit || c->kind() == Kind::RichEdit || c->kind() == Kind::ListView;
        // A colour set on the control wins over the system colours, and for text also over the
        // grey of a disabled control.
        k.brush = c->hasBackground() ? c->background() : field ? sysColour(COLOR_WINDOW) : sysColour(COLOR_BTNFACE);
        k.text = c->hasTextColour() ? c->textColour()
                 : c->enabled()     ? sysColour(COLOR_WINDOWTEXT)
                                    : sysColour(COLOR_GRAYTEXT);
        switch (c->kind()) {
        case Kind::Label:
        case Kind::Picture:
        case Kind::GroupBox:
        case Kind::CheckBox: message = WM_CTLCOLORSTATIC; break;
        case Kind::Edit:
            // A read-only or disabled edit asks with the message of static text, though its
            // default brush remains that of a field.
            message = (c->style() & kReadOnly) || !c->enabled() ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT;
            break;
        case Kind::Combo: message = WM_CTLCOLOREDIT; break;
        default: break;
        }
    }
    k.textBackground = k.brush;
    // Drop lists, list views, rich edits and buttons have no colour message here and keep the
    // defaults.
    if (message == WM_NULL)
        return k;
    // The handler changes the colours through this pointer. k is a local, so the message must be
    // sent and not posted: in the queue it would outlive the record.
    Msg m{message, reinterpret_cast<uintptr_t>(&k), c ? c->id() : 0};
    send(m);
    return k;
}

void Window::notify(const Control& c, int code)
{
    // Posted, so the handler runs after the current message is finished. The control's id and the
    // code share wParam, and defaultProcess takes them apart with loWord and hiWord.
    post(WM_COMMAND, makeWParam(c.id(), code), c.id());
}

void Window::moveFocus(bool back)
{
    std::vector<Control*> order;
    for (auto& c : m_controls)
        if (c->canFocus())
            order.push_back(c.get());
    if (order.empty())
        return;
    int at = -1;
    for (size_t i = 0; i < order.size(); ++i)
        if (order[i]->id() == m_focus)
            at = static_cast<int>(i);
    int n = static_cast<int>(order.size());
    // Going back adds n - 1 instead of subtracting 1, which avoids a negative remainder: of three
    // controls, back from 0 gives (0 + 2) % 3 = 2. Without a current place Tab starts at the first
    // and Shift+Tab at the last.
    int next = at < 0 ? (back ? n - 1 : 0) : (at + (back ? n - 1 : 1)) % n;
    setFocus(order[static_cast<size_t>(next)]->id());
}

// Applies one typed character at the end of the text; the selection plays no part. Refused
// characters return early, so they cause neither a redraw nor EN_CHANGE.
void Window::editChar(Control& c, unsigned char ch)
{
    if (c.style() & kReadOnly)
        return;
    std::string t = c.text();
    if (ch == 8) {
        if (t.empty())
            return;
        t.pop_back();
    } else if (ch == '\r' && (c.kind() == Kind::RichEdit || (c.style() & kMultiline))) {
        t += "\r\n";
    } else {
        if (ch < 32)
            return;
        if ((c.style() & kNumber) && (ch < '0' || ch > '9'))
            return;
        // The limit counts bytes, and 0 or less means no limit.
        if (c.limit() > 0 && static_cast<int>(t.size()) >= c.limit())
            return;
        t.push_back(static_cast<char>(ch));
    }
    // The text is set before the notification, so the handler of EN_CHANGE reads the new one.
    c.setText(t);
    notify(c, EN_CHANGE);
}

// What a dialog does with keys on its own: focus moves, Enter and Esc become
// the OK and Cancel commands, lists follow the arrows, edits take characters.
bool Window::dialogKeys(Msg& m)
{
    Control* f = control(m_focus);
    // The focused control may have been disabled since it got the focus; keys then act as if no
    // control had it.
    if (f && !f->canFocus())
        f = nullptr;
    if (m.message == WM_KEYDOWN) {
        int vk = static_cast<int>(m.wParam);
        switch (vk) {
        case VK_TAB: moveFocus((m.lParam & KEY_SHIFT) != 0); return true;
        case VK_RETURN:
            if (f && f->kind() == Kind::Button) {
                notify(*f, BN_CLICKED);
            } else {
                // Enter away from a button presses the default button. Hidden and disabled ones
                // are passed over, the last match wins if there are several, and IDOK stands in
                // when there is none.
                int id = IDOK;
                for (auto& c : m_controls)
                    if (c->kind() == Kind::Button && (c->style() & kDefaultButton) && c->visible() && c->enabled())
                        id = c->id();
                post(WM_COMMAND, makeWParam(id, BN_CLICKED), 0);
            }
            return true;
        case VK_ESCAPE: post(WM_COMMAND, makeWParam(IDCANCEL, BN_CLICKED), 0); return true;
        case VK_SPACE:
            if (f && f->kind() == Kind::Button) {
                notify(*f, BN_CLICKED);
                return true;
            }
            if (f && f->kind() == Kind::CheckBox) {
                // The state flips before the notification, so the handler reads the new one.
                f->setCheck(f->check() ? 0 : 1);
                notify(*f, BN_CLICKED);
                return true;
            }
            // In an edit the space key is left to the later steps; its character arrives
            // separately as WM_CHAR.
            return false;
        case VK_UP:
        case VK_DOWN: {
            int step = vk == VK_UP ? -1 : 1;
            if (f && f->kind() == Kind::ListView) {
                if (f->rowCount() > 0) {
                    // Without a focus mark the arrows start from the selected row.
                    int from = f->focusRow() >= 0 ? f->focusRow() : f->selectedRow();
                    // The first arrow in an unmarked list goes to row 0 in either direction, and
                    // movement stops at the ends: in a list of three, Down from row 2 stays at 2.
                    // LVN_ITEMCHANGED is posted even then.
                    int row = from < 0 ? 0 : std::clamp(from + step, 0, f->rowCount() - 1);
                    f->setFocusRow(row);
                    f->setSelectedRow(row);
                    notify(*f, LVN_ITEMCHANGED);
                }
                return true;
            }
            if (f && (f->kind() == Kind::DropList || f->kind() == Kind::Combo)) {
                int n = static_cast<int>(f->items().size());
                if (n > 0) {
                    // From no selection (-1) both arrows lead to item 0, as -2 and 0 both clamp to
                    // 0. At the ends nothing changes, and no CBN_SELCHANGE is posted.
                    int sel = std::clamp(f->selection() + step, 0, n - 1);
                    if (sel != f->selection()) {
                        f->setSelection(sel);
                        notify(*f, CBN_SELCHANGE);
                    }
                }
                return true;
            }
            // For the other kinds and without a focused control the arrows walk through the
            // controls like Tab.
            moveFocus(vk == VK_UP);
            return true;
        }
        default: return false;
        }
    }
    if (m.message == WM_CHAR && f &&
        (f->kind() == Kind::Edit || f->kind() == Kind::Combo || f->kind() == Kind::RichEdit)) {
        editChar(*f, static_cast<unsigned char>(m.wParam));
        // Counts as taken even if editChar refused the character, so a read-only edit does not
        // pass it on to the handler.
        return true;
    }
    return false;
}

void Window::defaultProcess(Msg& m)
{
    switch (m.message) {
    case WM_LBUTTONDOWN: {
        // The mouse messages carry the control's id in lParam, as click posts them, not a
        // position.
        Control* c = control(static_cast<int>(m.lParam));
        if (!c || !c->visible() || !c->enabled())
            return;
        if (c->canFocus())
            setFocus(c->id());
        if (c->kind() == Kind::Button || c->kind() == Kind::CheckBox)
            c->setPressed(true);
        return;
    }
    case WM_LBUTTONUP: {
        Control* c = control(static_cast<int>(m.lParam));
        // A release counts only on a control that an earlier press marked, so a button let go by
        // WM_KILLFOCUS gives no click.
        if (!c || !c->pressed())
            return;
        c->setPressed(false);
        if (c->kind() == Kind::CheckBox)
            c->setCheck(c->check() ? 0 : 1);
        notify(*c, BN_CLICKED);
        return;
    }
    case WM_COMMAND: {
        int id = loWord(m.wParam);
        // OK and Cancel end the dialog here, after the handler declined the command; a handler
        // that returns true keeps the dialog open, for example when the input is not acceptable.
        if (hiWord(m.wParam) == BN_CLICKED && (id == IDOK || id == IDCANCEL))
            endDialog(id);
        return;
    }
    case WM_SYSCOMMAND:
        // The low four bits are ignored in the comparison. Closing becomes the Cancel command, so
        // it takes the same path as Esc and the handler can refuse it in one place.
        if ((m.wParam & 0xFFF0) == SC_CLOSE)
            post(WM_COMMAND, makeWParam(IDCANCEL, BN_CLICKED), 0);
        return;
    case WM_PAINT: render(true); return;
    case WM_KILLFOCUS:
        // The focus went to another window: a control held down by the
        // mouse is let go without a click.
        for (auto& c : m_controls)
            if (c->pressed())
                c->setPressed(false);
        return;
    default: return;
    }
}

// Shift travels in lParam, where dialogKeys looks for it to turn Tab around.
void Window::keyDown(int vk, bool shift) { post(WM_KEYDOWN, static_cast<uintptr_t>(vk), shift ? KEY_SHIFT : 0); }

// The cast to unsigned keeps bytes from 0x80 up from being sign-extended into a huge wParam.
void Window::typeChar(char c) { post(WM_CHAR, static_cast<unsigned char>(c), 0); }

void Window::typeText(const std::string& text)
{
    for (char ch : text) {
        unsigned char u = static_cast<unsigned char>(ch);
        // Digits, capitals and the space have key codes equal to their characters; small letters
        // use the capital's code, so "a" posts key "A" and then character "a". Other characters
        // post no key message.
        if ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || u == ' ')
            keyDown(u);
        else if (u >= 'a' && u <= 'z')
            keyDown(u - 'a' + 'A');
        typeChar(ch);
    }
}

void Window::click(int controlId)
{
    // Both halves are queued and nothing happens until the loop runs; the press must come first,
    // since a release on an unpressed control is ignored.
    post(WM_LBUTTONDOWN, 0, controlId);
    post(WM_LBUTTONUP, 0, controlId);
}

void Window::activate(bool active) { post(WM_ACTIVATE, active ? WA_ACTIVE : WA_INACTIVE, 0); }

void Window::loseFocus() { post(WM_KILLFOCUS, 0, 0); }

void Window::sysClose() { post(WM_SYSCOMMAND, SC_CLOSE, 0); }

// Draws one control into a canvas of its own, sized to the client area; an unknown id gives an
// empty canvas. A painter replaces the standard look entirely, so the fill, the colour messages
// and the text are skipped for it.
Canvas Window::paint(int controlId)
{
    Control* c = control(controlId);
    if (!c)
        return Canvas(0, 0);
    Rect r = c->clientRect();
    Canvas canvas(r.w, r.h);
    if (c->painter()) {
        c->painter()->paint(*c, canvas);
        return canvas;
    }
    FontDesc font;
    font.face = c->fontFace();
    font.height = pointsToHeight(c->pointSize());
    font.weight = c->bold() ? 700 : 400;
    const CtlColour look = colours(c);
    if (c->kind() != Kind::GroupBox)
        canvas.fillRect(r, look.brush);
    if (c->kind() == Kind::Picture) {
        // The bitmap at the top left, as a static picture shows it.
        if (auto bitmap = bitmapResource(c->resource()))
            canvas.blit(*bitmap, 0, 0, bitmap->width(), bitmap->height(), 0, 0);
        return canvas;
    }
    uint32_t format = DT_WORDBREAK;
    switch (c->style() & kAlignMask) {
    case kAlignCenter: format |= DT_CENTER; break;
    case kAlignRight: format |= DT_RIGHT; break;
    default: break;
    }
    // A button's text is centred on one line, whatever its alignment style says.
    if (c->kind() == Kind::Button)
        format = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
    std::string text = (c->kind() == Kind::DropList) ? c->selectedText() : c->text();
    if (!text.empty()) {
        if (look.opaqueText) {
            // The measured box is moved sideways to where the aligned text goes: text 40 wide in a
            // width of 100 gives x = 30 when centred and 60 when aligned right.
            Rect t = canvas.measureText(text, font, r.w, format);
            if (format & DT_CENTER)
                t.x = (r.w - t.w) / 2;
            else if (format & DT_RIGHT)
                t.x = r.w - t.w;
            canvas.fillRect(t, look.textBackground);
        }
        canvas.drawText(r, text, look.text, font, format);
    }
    return canvas;
}

void Window::render(bool force)
{
    if (!force && !m_dirty)
        return;
    // Cleared before drawing, so a change made during the draw marks the window again and is not
    // lost.
    m_dirty = false;
    term::draw(*this);
}

namespace {

const char* kindName(Kind k)
{
    switch (k) {
    case Kind::Label: return "label";
    case Kind::Edit: return "edit";
    case Kind::CheckBox: return "check";
    case Kind::DropList: return "droplist";
    case Kind::Combo: return "combo";
    case Kind::ListView: return "listview";
    case Kind::RichEdit: return "richedit";
    case Kind::Button: return "button";
    case Kind::GroupBox: return "group";
    case Kind::Picture: return "picture";
    }
    return "?";
}

// Escapes line breaks, quotes and backslashes, so a text stays on its control's line of the dump
// and its end can be told from a quote inside it.
std::string quoted(const std::string& s)
{
    std::string out = "\"";
    for (char ch : s) {
        if (ch == '\r')
            out += "\\r";
        else if (ch == '\n')
            out += "\\n";
        else if (ch == '"' || ch == '\\')
            out += std::string("\\") + ch;
        else
            out += ch;
    }
    return out + "\"";
}

std::string colourText(Colour c)
{
    char b[32];
    std::snprintf(b, sizeof b, "%d,%d,%d", redOf(c), greenOf(c), blueOf(c));
    return b;
}

}  // namespace

std::string Window::dump() const
{
    char b[160];
    // Numbers and fixed words go through the buffer; titles and texts are appended as strings, so
    // their length is not bound by it.
    std::snprintf(b, sizeof b, "window %d visible=%d topmost=%d focus=%d size=%dx%d title=", m_templateId,
                  m_visible ? 1 : 0, m_topmost ? 1 : 0, m_focus, m_client.w, m_client.h);
    std::string out = b + quoted(m_title) + "\n";
    if (m_bigIcon != 0 || m_smallIcon != 0)
        out += "icons big=" + std::to_string(m_bigIcon) + " small=" + std::to_string(m_smallIcon) + "\n";
    if (!m_systemMenu.empty()) {
        out += "system menu=[";
        for (size_t i = 0; i < m_systemMenu.size(); ++i) {
            const MenuItem& item = m_systemMenu[i];
            out += i ? "," : "";
            out += item.separator ? std::string("-") : quoted(item.text) + ":" + std::to_string(item.command);
        }
        out += "]\n";
    }
    for (const auto& cp : m_controls) {
        const Control& c = *cp;
        Rect r = c.rect();
        std::snprintf(b, sizeof b, "%d %s (%d,%d %dx%d)%s%s", c.id(), kindName(c.kind()), r.x, r.y, r.w, r.h,
                      c.visible() ? "" : " hidden", c.enabled() ? "" : " disabled");
        out += b;
        out += " text=" + quoted(c.text());
        if (c.kind() == Kind::CheckBox)
            out += " check=" + std::to_string(c.check());
        // Drop lists and combos show their list even when empty; other kinds show one once it has
        // items.
        if (!c.items().empty() || c.kind() == Kind::DropList || c.kind() == Kind::Combo) {
            out += " items=[";
            for (size_t i = 0; i < c.items().size(); ++i) {
                if (i)
                    out += ',';
                out += quoted(c.items()[i]);
            }
            out += "] sel=" + std::to_string(c.selection());
        }
        if (c.kind() == Kind::ListView) {
            out += " columns=[";
            for (size_t i = 0; i < c.columns().size(); ++i) {
                if (i)
                    out += ',';
                out += quoted(c.columns()[i].text);
            }
            out += "] rows=[";
            for (int i = 0; i < c.rowCount(); ++i) {
                if (i)
                    out += ';';
                // The test for k == 0 lets a row show its first cell even when the list has no
                // columns yet.
                for (size_t k = 0; k < c.columns().size() || k == 0; ++k) {
                    if (k)
                        out += ',';
                    out += quoted(c.cell(i, static_cast<int>(k)));
                }
            }
            out += "] focus=" + std::to_string(c.focusRow());
        }
        if (c.hasTextColour())
            out += " fg=" + colourText(c.textColour());
        if (c.hasBackground())
            out += " bg=" + colourText(c.background());
        if (c.bold())
            out += " bold";
        // Printed when it differs from the window's font size, so the dump shows just the controls
        // whose size was changed.
        if (c.pointSize() != m_fontPoints)
            out += " pt=" + std::to_string(c.pointSize());
        out += "\n";
    }
    return out;
}

}  // namespace pv::dlg
