/*
 * Gives the dialog layer process-wide state behind plain functions: a replaceable clock, a debug
 * line record or sink, message box and file chooser answers, bitmaps by id, and a last error per
 * thread. A question to the user takes a scripted answer if one is queued, then tries the
 * terminal, then falls back to a default, and the result is recorded in each case. The groups of
 * state have separate locks, and no lock is held while a box waits for its answer or a debug sink
 * runs.
 */
#include "platform/dialog/pv_dlg_services.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "platform/dialog/pv_dialog.h"
#include "platform/dialog/pv_dlg_terminal.h"
#include "platform/pv_clock.h"

namespace pv::dlg {

namespace {

std::atomic<const Clock*>& clockSlot()
{
    static std::atomic<const Clock*> slot{nullptr};
    return slot;
}

struct DebugState {
    std::mutex lock;
    std::function<void(const std::string&)> sink;
    std::deque<std::string> lines;
};

// Made on first use and not destroyed with the program's static objects: a
// thread still writing debug lines while the program ends (a dialog open at
// exit) keeps using its lock and its lines. It is freed only when this copy
// of the layer is unloaded (a module's dlclose, or the very end of the
// process), once no thread is inside it; debug output after that writes
// nothing.
constinit std::atomic<DebugState*> g_debug{nullptr};
// Uses of the debug state now in progress. A use is counted before it looks at g_debugReleased,
// and the release sets that flag before it reads the count, so one of the two sides notices the
// other.
constinit std::atomic<int> g_debugUsers{0};
constinit std::atomic<bool> g_debugReleased{false};
constinit std::mutex g_debugMaking;

// The debug state for one use, or null once it has been released.
class DebugUse {
public:
    DebugUse()
    {
        g_debugUsers.fetch_add(1);
        if (g_debugReleased.load())
            return;
        m_state = g_debug.load();
        if (m_state == nullptr) {
            // Two threads may both find no state; the second look under the lock lets just one of
            // them make it.
            std::lock_guard<std::mutex> g(g_debugMaking);
            m_state = g_debug.load();
            if (m_state == nullptr) {
                m_state = new DebugState;
                g_debug.store(m_state);
            }
        }
    }
    ~DebugUse() { g_debugUsers.fetch_sub(1); }
    DebugUse(const DebugUse&) = delete;
    DebugUse& operator=(const DebugUse&) = delete;

    DebugState* get() const { return m_state; }

private:
    DebugState* m_state = nullptr;
};

// Closes the debug state to new uses first, then waits for those in progress. After 1000 sleeps of
// 1 ms, about a second, it gives up and leaves the state allocated, since deleting it would pull
// the lock from under a running thread.
__attribute__((destructor)) void releaseDebugStateAtUnload()
{
    g_debugReleased.store(true);
    // A thread inside leaves within moments; one that does not keeps it.
    for (int waited = 0; g_debugUsers.load() != 0; ++waited) {
        if (waited == 1000)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    delete g_debug.exchange(nullptr);
}

constexpr size_t kDebugKeep = 10000;

// Answers are taken from the front of the deques, while the records grow at the back until
// clearDialogScripts(). One lock covers both kinds of question.
struct ScriptState {
    std::mutex lock;
    std::deque<int> boxAnswers;
    std::vector<MessageBoxRecord> boxes;
    // An entry without a value is a scripted cancel, which differs from an empty deque, where
    // nothing is scripted.
    std::deque<std::optional<std::string>> fileAnswers;
    std::vector<FileChooserRecord> files;
};

ScriptState& scripts()
{
    static ScriptState s;
    return s;
}

struct BitmapResources {
    std::mutex lock;
    std::map<int, std::shared_ptr<const Bitmap>> bitmaps;
};

BitmapResources& bitmapResources()
{
    static BitmapResources r;
    return r;
}

thread_local uint32_t t_lastError = 0;

int firstButton(uint32_t flags)
{
    // The low four bits choose the buttons and the icon bits lie above them: MB_YESNO |
    // MB_ICONQUESTION is 0x24, which masks to 4 and gives IDYES.
    switch (flags & 0x0F) {
    case MB_YESNO:
    case MB_YESNOCANCEL: return IDYES;
    default: return IDOK;
    }
}

// A box of the terminal back end: the text, and one button per answer.
// Nothing when no terminal back end runs.
std::optional<int> terminalBox(Window* owner, const std::string& text, const std::string& caption, uint32_t flags)
{
    std::vector<std::pair<int, std::string>> buttons;
    switch (flags & 0x0F) {
    case MB_OKCANCEL: buttons = {{IDOK, "OK"}, {IDCANCEL, "Cancel"}}; break;
    case MB_YESNO: buttons = {{IDYES, "Yes"}, {IDNO, "No"}}; break;
    case MB_YESNOCANCEL: buttons = {{IDYES, "Yes"}, {IDNO, "No"}, {IDCANCEL, "Cancel"}}; break;
    default: buttons = {{IDOK, "OK"}}; break;
    }
    // A text with one line feed counts as 2 lines: the label is 16 high, the buttons start at 32
    // and the box is 56 high.
    int lines = 1;
    for (char c : text)
        lines += c == '\n';
    DialogTemplate t;
    t.title = caption;
    t.w = 240;
    t.h = 8 * lines + 40;
    t.controls.push_back(ControlTemplate{100, Kind::Label, 8, 8, 224, 8 * lines, text, kAlignLeft});
    // Buttons are 56 wide with a gap of 8, so they start at 8, 72 and 136; the third ends at 192,
    // inside the width of 240.
    int x = 8;
    for (const auto& b : buttons) {
        t.controls.push_back(ControlTemplate{b.first, Kind::Button, x, 8 * lines + 16, 56, 14, b.second, 0});
        x += 64;
    }
    Window box(t, owner);
    // Without a terminal the box is dropped unshown, and messageBox() answers with firstButton()
    // instead.
    if (!term::active())
        return std::nullopt;
    // The answer that a click with IDCANCEL stands for. A box with one button gives that button
    // and MB_YESNO gives IDNO, so the caller does not get an answer that the box did not offer.
    int escape = buttons.size() == 1 ? buttons[0].first : (flags & 0x0F) == MB_YESNO ? IDNO : IDCANCEL;
    box.setHandler([&box, escape](Msg& m) {
        if (m.message == WM_COMMAND && hiWord(m.wParam) == BN_CLICKED) {
            int id = loWord(m.wParam);
            box.endDialog(id == IDCANCEL ? escape : id);
            return true;
        }
        return false;
    });
    box.setFocus(buttons[0].first);
    box.show(true);
    return box.runModal();
}

// A path asked for on the terminal; nothing when cancelled or when no
// terminal back end runs.
std::optional<std::string> terminalChooser(Window* owner, const FileChooserRequest& rq)
{
    DialogTemplate t;
    t.title = rq.title;
    t.w = 300;
    t.h = 56;
    t.controls.push_back(ControlTemplate{100, Kind::Label, 8, 8, 284, 8, rq.filter, kAlignLeft});
    t.controls.push_back(ControlTemplate{101, Kind::Edit, 8, 18, 284, 12, rq.startPath, 0});
    t.controls.push_back(ControlTemplate{IDOK, Kind::Button, 8, 36, 56, 14, "OK", kDefaultButton});
    t.controls.push_back(ControlTemplate{IDCANCEL, Kind::Button, 72, 36, 56, 14, "Cancel", 0});
    Window box(t, owner);
    if (!term::active())
        return std::nullopt;
    box.setFocus(101);
    box.show(true);
    int r = box.runModal();
    // Any result but IDOK counts as a cancel, whatever was typed; an empty path confirmed with OK
    // is still returned as an answer.
    if (r != IDOK)
        return std::nullopt;
    return box.control(101)->text();
}

}  // namespace

void setClock(const Clock* c) { clockSlot().store(c); }

int64_t nowMillis()
{
    // The pointer is read once, so the test and the call use the same clock even when setClock()
    // runs in between.
    const Clock* c = clockSlot().load();
    return c ? c->nowMillis() : pv::monotonicMillis();
}

bool clockIsManual()
{
    const Clock* c = clockSlot().load();
    return c && c->manual();
}

void debugOutput(const std::string& line)
{
    // The sink is copied under the lock but called after the lock and the use count are given up.
    // A sink may therefore write debug lines or replace itself without a deadlock, and a call
    // already under way can still reach a sink that was just replaced.
    std::function<void(const std::string&)> sink;
    {
        const DebugUse use;
        DebugState* s = use.get();
        if (s == nullptr)
            return;
        std::lock_guard<std::mutex> g(s->lock);
        if (!s->sink) {
            s->lines.push_back(line);
            // The record holds 10000 lines; one more drops the oldest.
            if (s->lines.size() > kDebugKeep)
                s->lines.pop_front();
            return;
        }
        sink = s->sink;
    }
    sink(line);
}

void setDebugSink(std::function<void(const std::string&)> sink)
{
    const DebugUse use;
    DebugState* s = use.get();
    if (s == nullptr)
        return;
    std::lock_guard<std::mutex> g(s->lock);
    // An empty function removes the sink, and later lines go into the record again.
    s->sink = std::move(sink);
}

std::vector<std::string> debugRecord()
{
    const DebugUse use;
    DebugState* s = use.get();
    if (s == nullptr)
        return {};
    std::lock_guard<std::mutex> g(s->lock);
    return std::vector<std::string>(s->lines.begin(), s->lines.end());
}

void clearDebugRecord()
{
    const DebugUse use;
    DebugState* s = use.get();
    if (s == nullptr)
        return;
    std::lock_guard<std::mutex> g(s->lock);
    s->lines.clear();
}

int messageBox(Window* owner, const std::string& text, const std::string& caption, uint32_t flags)
{
    ScriptState& s = scripts();
    // The lock is left before the box is shown, because terminalBox() can wait for the user for
    // any length of time. A scripted answer is returned as it is, without a check that the flags
    // offer such a button.
    std::optional<int> scripted;
    {
        std::lock_guard<std::mutex> g(s.lock);
        if (!s.boxAnswers.empty()) {
            scripted = s.boxAnswers.front();
            s.boxAnswers.pop_front();
        }
    }
    int answer = 0;
    if (scripted) {
        answer = *scripted;
    } else {
        std::optional<int> typed = terminalBox(owner, text, caption, flags);
        answer = typed ? *typed : firstButton(flags);
    }
    // Recorded once answered, so a box opened and closed while another waits comes first in the
    // record.
    std::lock_guard<std::mutex> g(s.lock);
    s.boxes.push_back(MessageBoxRecord{text, caption, flags, answer});
    return answer;
}

void scriptMessageBoxes(const std::vector<int>& answers)
{
    ScriptState& s = scripts();
    std::lock_guard<std::mutex> g(s.lock);
    s.boxAnswers.insert(s.boxAnswers.end(), answers.begin(), answers.end());
}

std::vector<MessageBoxRecord> messageBoxRecords()
{
    ScriptState& s = scripts();
    std::lock_guard<std::mutex> g(s.lock);
    return s.boxes;
}

std::optional<std::string> chooseFile(Window* owner, const FileChooserRequest& request)
{
    ScriptState& s = scripts();
    // The outer optional tells whether an answer was scripted, the inner one whether that answer
    // is a path or a cancel.
    std::optional<std::optional<std::string>> scripted;
    {
        std::lock_guard<std::mutex> g(s.lock);
        if (!s.fileAnswers.empty()) {
            scripted = s.fileAnswers.front();
            s.fileAnswers.pop_front();
        }
    }
    std::optional<std::string> answer;
    if (scripted)
        answer = *scripted;
    else
        answer = terminalChooser(owner, request);
    std::lock_guard<std::mutex> g(s.lock);
    s.files.push_back(FileChooserRecord{request, answer});
    return answer;
}

void scriptFileChooser(const std::vector<std::optional<std::string>>& answers)
{
    ScriptState& s = scripts();
    std::lock_guard<std::mutex> g(s.lock);
    s.fileAnswers.insert(s.fileAnswers.end(), answers.begin(), answers.end());
}

std::vector<FileChooserRecord> fileChooserRecords()
{
    ScriptState& s = scripts();
    std::lock_guard<std::mutex> g(s.lock);
    return s.files;
}

void addBitmapResource(const Bitmap& bitmap)
{
    BitmapResources& r = bitmapResources();
    // The copy is made before the lock is taken. Replacing an entry drops the map's reference
    // only; whoever got the earlier bitmap from bitmapResource() keeps it alive.
    auto copy = std::make_shared<const Bitmap>(bitmap);
    std::lock_guard<std::mutex> g(r.lock);
    r.bitmaps[bitmap.id()] = std::move(copy);
}

std::shared_ptr<const Bitmap> bitmapResource(int id)
{
    BitmapResources& r = bitmapResources();
    std::lock_guard<std::mutex> g(r.lock);
    auto it = r.bitmaps.find(id);
    return it == r.bitmaps.end() ? nullptr : it->second;
}

void clearDialogScripts()
{
    // The clock, the debug sink and record, and the bitmaps stay as they are.
    ScriptState& s = scripts();
    std::lock_guard<std::mutex> g(s.lock);
    s.boxAnswers.clear();
    s.boxes.clear();
    s.fileAnswers.clear();
    s.files.clear();
}

uint32_t getLastError() { return t_lastError; }
void setLastError(uint32_t code) { t_lastError = code; }

std::string systemErrorText(uint32_t code)
{
    struct Row {
        uint32_t code;
        const char* text;
    };
    static constexpr Row kTexts[] = {
        {0, "The operation completed successfully."},
        {1, "Incorrect function."},
        {2, "The system cannot find the file specified."},
        {3, "The system cannot find the path specified."},
        {4, "The system cannot open the file."},
        {5, "Access is denied."},
        {6, "The handle is invalid."},
        {8, "Not enough memory resources are available to process this command."},
        {87, "The parameter is incorrect."},
        {1460, "This operation returned because the timeout period expired."},
    };
    // Code 5 gives "Access is denied." with CR LF; a code missing from the table, such as 7, gives
    // an empty string.
    for (const Row& r : kTexts)
        if (r.code == code)
            return std::string(r.text) + "\r\n";
    return std::string();
}

}  // namespace pv::dlg
