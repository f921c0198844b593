// Services around the dialog layer: its clock, the debug output, message
// boxes and a file chooser (scripted and recorded by tests), the per-thread
// last error and system error texts.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialog/pv_dlg_canvas.h"

namespace pv::dlg {

class Window;

// ---- Clock ----

class Clock {
public:
    virtual ~Clock() = default;
    virtual int64_t nowMillis() const = 0;
    // A clock that only moves when told: loops poll it instead of sleeping
    // until a due time.
    virtual bool manual() const { return false; }
};

// A clock for tests: starts at 'start', moves by advance().
class ManualClock : public Clock {
public:
    explicit ManualClock(int64_t start = 1000000) : m_now(start) {}
    int64_t nowMillis() const override { return m_now.load(); }
    bool manual() const override { return true; }
    void advance(int64_t ms) { m_now += ms; }
    void set(int64_t ms) { m_now = ms; }

private:
    std::atomic<int64_t> m_now;
};

// The layer's clock: the monotonic clock unless a test set another (null
// restores it). The clock set must outlive its use.
void setClock(const Clock* c);
int64_t nowMillis();
bool clockIsManual();

// ---- Debug output ----

// Writes one debug line (as given; callers end it with a line feed). Lines go
// to the sink when one is set, otherwise into a record of the latest lines.
void debugOutput(const std::string& line);
void setDebugSink(std::function<void(const std::string&)> sink);
std::vector<std::string> debugRecord();
void clearDebugRecord();

// ---- Message boxes ----

constexpr uint32_t MB_OK = 0x00;
constexpr uint32_t MB_OKCANCEL = 0x01;
constexpr uint32_t MB_YESNOCANCEL = 0x03;
constexpr uint32_t MB_YESNO = 0x04;
constexpr uint32_t MB_ICONERROR = 0x10;
constexpr uint32_t MB_ICONQUESTION = 0x20;
constexpr uint32_t MB_ICONWARNING = 0x30;
constexpr uint32_t MB_ICONINFORMATION = 0x40;

struct MessageBoxRecord {
    std::string text;
    std::string caption;
    uint32_t flags = 0;
    int answer = 0;
};

// Shows a message box and returns the button chosen (IDOK, IDCANCEL, IDYES,
// IDNO). A scripted answer is taken first; otherwise, with the terminal back
// end, the box is shown there and waits for a key; headless, the first button
// is the answer. Every box is recorded.
int messageBox(Window* owner, const std::string& text, const std::string& caption, uint32_t flags);
void scriptMessageBoxes(const std::vector<int>& answers);
std::vector<MessageBoxRecord> messageBoxRecords();

// ---- File chooser ----

struct FileChooserRequest {
    bool open = true;
    std::string title;
    std::string filter;
    std::string startPath;
    uint32_t flags = 0;
};

struct FileChooserRecord {
    FileChooserRequest request;
    std::optional<std::string> answer;
};

// Asks for a file path; nothing when cancelled. Scripted answers first; the
// terminal back end asks for a path in a box; headless, it is cancelled.
std::optional<std::string> chooseFile(Window* owner, const FileChooserRequest& request);
void scriptFileChooser(const std::vector<std::optional<std::string>>& answers);
std::vector<FileChooserRecord> fileChooserRecords();

// ---- Bitmap resources ----

// The bitmaps that the program carries, by their id: a picture control shows
// the bitmap whose id its template names. Adding a bitmap whose id is known
// replaces the earlier one. Each copy of the layer (a program, a plug-in) has
// its own.
void addBitmapResource(const Bitmap& bitmap);
// Null when no bitmap has the id.
std::shared_ptr<const Bitmap> bitmapResource(int id);

// Drops the scripted answers not yet taken and the records of the message
// boxes and file choosers shown so far.
void clearDialogScripts();

// ---- Errors ----

uint32_t getLastError();
void setLastError(uint32_t code);
// The system's message text for an error code, ending with CR LF; empty when
// there is none.
std::string systemErrorText(uint32_t code);

}  // namespace pv::dlg
