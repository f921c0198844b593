// Display plug-in without a window: the five entry points of the operator
// display, a dialog thread that answers every command through a mailbox, and
// the request-id counter of the process.
//
// Settings (environment, read at every uinOpen):
//   PV_DISPLAY_STUB_NO_ANSWER  "*" or "1": no command is answered; otherwise a
//                              comma-separated list of command names left
//                              unanswered (their receives time out).
//   PV_DISPLAY_STUB_LAST_ID    the counter value the next ids follow
//                              (999999: the next two ids are 1000000 and 1).
//   PV_DISPLAY_STUB_SCRIPT     a file of answers per command: lines
//                              "NAME<blank>answer" (e.g. "MENU RET=OK%INLINE=2").
//                              NAME is a command name or a key: a command
//                              carrying a scripted key (the first one in its
//                              text) or, failing that, of a scripted name is
//                              answered "COMMAND:answer". Empty lines and lines
//                              starting with '#' are skipped; the last line of
//                              a name holds.
//   PV_DISPLAY_STUB_LOG        a file to which every command that uinSend takes
//                              is appended as one line ending with LF.
// Otherwise the answer to "NAME:rest" is "NAME:RET=OK%rest" ("NAME:RET=OK"
// without a rest). Built with DISPLAY_STUB_NO_RECEIVE the library lacks uinReceive.
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstdio>
#include <deque>
#include <fstream>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "framework/ui/UinExports.h"

namespace {

using Clock = std::chrono::steady_clock;

// Bound of the waits for the dialog to come up (they have none of their own).
constexpr auto kOpenWait = std::chrono::milliseconds(5000);

enum EntryState { ST_CREATED = 0, ST_QUEUED = 1, ST_ANSWERED = 5, ST_DELIVERED = 6 };

struct Entry {
    int32_t id = 0;
    int state = ST_CREATED;
    std::string request;
    std::string answer;
};

struct Settings {
    bool answerNone = false;
    std::set<std::string> unanswered;
    std::map<std::string, std::string> scripted;
    std::string logFile;
};

std::string envText(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

Settings readSettings() {
    Settings settings;
    const std::string noAnswer = envText("PV_DISPLAY_STUB_NO_ANSWER");
    if (noAnswer == "*" || noAnswer == "1") {
        settings.answerNone = true;
    } else {
        size_t at = 0;
        while (at <= noAnswer.size() && !noAnswer.empty()) {
            size_t end = noAnswer.find(',', at);
            if (end == std::string::npos)
                end = noAnswer.size();
            if (end > at)
                settings.unanswered.insert(noAnswer.substr(at, end - at));
            at = end + 1;
        }
    }
    const std::string script = envText("PV_DISPLAY_STUB_SCRIPT");
    if (!script.empty()) {
        std::ifstream in(script);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.empty() || line[0] == '#')
                continue;
            const size_t blank = line.find_first_of(" \t");
            if (blank == std::string::npos || blank == 0)
                continue;
            const size_t value = line.find_first_not_of(" \t", blank);
            settings.scripted[line.substr(0, blank)] = value == std::string::npos ? std::string() : line.substr(value);
        }
    }
    settings.logFile = envText("PV_DISPLAY_STUB_LOG");
    return settings;
}

// Appends one command line to the log file (nothing without one).
void logCommand(const std::string& file, const char* text) {
    if (file.empty())
        return;
    if (FILE* f = std::fopen(file.c_str(), "ab")) {
        std::fputs(text != nullptr ? text : "", f);
        std::fputc('\n', f);
        std::fclose(f);
    }
}

// The id counter of the process: ids continue across a close and a new open.
// Changed only under the take lock of the mailbox in use.
int32_t g_counter = 0;

// The request mailbox shared by the callers' threads and the dialog thread.
class Mailbox {
public:
    int32_t add(const char* text) {
        std::lock_guard<std::mutex> take(m_takeLock);
        auto entry = std::make_unique<Entry>();
        entry->id = ++g_counter;
        entry->request = text;
        entry->state = ST_QUEUED;
        const int32_t id = entry->id;
        {
            std::lock_guard<std::mutex> entries(m_entryLock);
            m_entries.push_back(std::move(entry));
        }
        if (g_counter > 999999)
            g_counter = 0;
        return id;
    }

    void purge() {
        std::lock_guard<std::mutex> take(m_takeLock);
        std::lock_guard<std::mutex> entries(m_entryLock);
        m_entries.remove_if([](const std::unique_ptr<Entry>& e) { return e->state == ST_DELIVERED; });
    }

    // Null at once when nothing is queued; an answer already there is handed
    // out at once (as the display plug-ins do); otherwise waits for any answer
    // (without limit for 0 ms) and hands out this id's answer once.
    const char* take(int32_t id, int32_t milliseconds) {
        std::lock_guard<std::mutex> take(m_takeLock);
        std::unique_lock<std::mutex> entries(m_entryLock);
        if (m_entries.empty()) {
            m_ready = false;
            return nullptr;
        }
        if (Entry* ready = findLocked(id); ready != nullptr && ready->state == ST_ANSWERED) {
            ready->state = ST_DELIVERED;
            m_ready = false;
            for (const auto& e : m_entries)
                m_ready = m_ready || e->state == ST_ANSWERED;
            return ready->answer.c_str();
        }
        if (milliseconds <= 0) {
            m_readyCv.wait(entries, [this] { return m_ready; });
        } else if (!m_readyCv.wait_for(entries, std::chrono::milliseconds(milliseconds), [this] { return m_ready; })) {
            m_ready = false;
            return nullptr;
        }
        m_ready = false;
        Entry* entry = findLocked(id);
        if (entry == nullptr || entry->state != ST_ANSWERED)
            return nullptr;
        entry->state = ST_DELIVERED;
        return entry->answer.c_str();
    }

    bool answer(int32_t id, const std::string& text) {
        std::lock_guard<std::mutex> entries(m_entryLock);
        Entry* entry = findLocked(id);
        if (entry == nullptr)
            return false;
        entry->answer = text;
        entry->state = ST_ANSWERED;
        m_ready = true;
        m_readyCv.notify_all();
        return true;
    }

    // The request text of an entry; false when there is none.
    bool request(int32_t id, std::string* text) {
        std::lock_guard<std::mutex> entries(m_entryLock);
        Entry* entry = findLocked(id);
        if (entry == nullptr)
            return false;
        *text = entry->request;
        return true;
    }

private:
    Entry* findLocked(int32_t id) {
        for (auto& entry : m_entries) {
            if (entry->id == id)
                return entry.get();
        }
        return nullptr;
    }

    std::mutex m_takeLock;
    std::mutex m_entryLock;
    std::condition_variable m_readyCv;
    bool m_ready = false;
    std::list<std::unique_ptr<Entry>> m_entries;
};

// One dialog and its thread.
class Dialog {
public:
    Dialog(bool show, bool topMost, Settings settings)
        : m_show(show), m_topMost(topMost), m_settings(std::move(settings)) {}

    void start() { m_thread = std::thread([this] { run(); }); }

    bool waitOpen() {
        std::unique_lock<std::mutex> lock(m_queueLock);
        return m_queueCv.wait_for(lock, kOpenWait, [this] { return m_open; });
    }

    // Wakes the dialog for a new request.
    void post(int32_t id) {
        std::lock_guard<std::mutex> lock(m_queueLock);
        m_queue.push_back(id);
        m_queueCv.notify_all();
    }

    void stop() {
        {
            std::lock_guard<std::mutex> lock(m_queueLock);
            m_quit = true;
            m_queueCv.notify_all();
        }
        if (m_thread.joinable())
            m_thread.join();
    }

    Mailbox& mailbox() { return m_mailbox; }
    const Settings& settings() const { return m_settings; }
    // Serialises send, receive and the close.
    std::mutex& threadLock() { return m_threadLock; }

private:
    void run() {
        std::unique_lock<std::mutex> lock(m_queueLock);
        m_open = true;
        m_queueCv.notify_all();
        for (;;) {
            m_queueCv.wait(lock, [this] { return m_quit || !m_queue.empty(); });
            if (m_quit)
                return;
            const int32_t id = m_queue.front();
            m_queue.pop_front();
            lock.unlock();
            process(id);
            lock.lock();
        }
    }

    // The scripted answer of the first scripted key of the command, else of
    // its name; null when none is scripted.
    const std::string* scriptedAnswer(const std::string& name, const std::string& rest) const {
        const auto& script = m_settings.scripted;
        if (script.empty())
            return nullptr;
        size_t at = 0;
        while (at < rest.size()) {
            size_t end = rest.find('%', at);
            if (end == std::string::npos)
                end = rest.size();
            const std::string pair = rest.substr(at, end - at);
            const auto key = script.find(pair.substr(0, pair.find('=')));
            if (key != script.end())
                return &key->second;
            at = end + 1;
        }
        const auto byName = script.find(name);
        return byName != script.end() ? &byName->second : nullptr;
    }

    void process(int32_t id) {
        std::string text;
        if (!m_mailbox.request(id, &text))
            return;
        const size_t colon = text.find(':');
        const std::string name = text.substr(0, colon);
        const std::string rest = colon == std::string::npos ? std::string() : text.substr(colon + 1);
        if (m_settings.answerNone || m_settings.unanswered.count(name) != 0)
            return;
        const std::string* scripted = scriptedAnswer(name, rest);
        if (scripted != nullptr) {
            m_mailbox.answer(id, name + ":" + *scripted);
            return;
        }
        std::string answer = name + ":RET=OK";
        if (!rest.empty())
            answer += "%" + rest;
        m_mailbox.answer(id, answer);
    }

    const bool m_show;
    const bool m_topMost;
    const Settings m_settings;
    std::mutex m_threadLock;
    std::mutex m_queueLock;
    std::condition_variable m_queueCv;
    std::deque<int32_t> m_queue;
    bool m_open = false;
    bool m_quit = false;
    Mailbox m_mailbox;
    std::thread m_thread;
};

// The current dialog; changed only by uinOpen and uinClose, which callers do
// not run alongside other calls.
Dialog* g_dialog = nullptr;

}  // namespace

extern "C" {

PV_EXPORT uint8_t PV_STDCALL uinIsOpened() {
    try {
        Dialog* dialog = g_dialog;
        if (dialog == nullptr)
            return 0;
        return dialog->waitOpen() ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

PV_EXPORT uint8_t PV_STDCALL uinOpen(int32_t bIsShow, int32_t bTopMost) {
    try {
        if (g_dialog != nullptr)
            return 0;
        const std::string lastId = envText("PV_DISPLAY_STUB_LAST_ID");
        if (!lastId.empty()) {
            const long value = std::strtol(lastId.c_str(), nullptr, 10);
            g_counter = (value >= 0 && value <= 999999) ? static_cast<int32_t>(value) : 0;
        }
        auto dialog = std::make_unique<Dialog>(bIsShow != 0, bTopMost != 0, readSettings());
        dialog->start();
        g_dialog = dialog.release();
        g_dialog->waitOpen();
        return 1;
    } catch (...) {
        return 0;
    }
}

PV_EXPORT uint8_t PV_STDCALL uinClose() {
    try {
        Dialog* dialog = g_dialog;
        if (dialog == nullptr)
            return 0;
        dialog->waitOpen();
        {
            std::lock_guard<std::mutex> lock(dialog->threadLock());
            dialog->stop();
        }
        g_dialog = nullptr;
        delete dialog;
        return 1;
    } catch (...) {
        return 0;
    }
}

PV_EXPORT int32_t PV_STDCALL uinSend(const char* text, int32_t /*n*/) {
    try {
        if (uinIsOpened() == 0)
            return 0;
        Dialog* dialog = g_dialog;
        std::lock_guard<std::mutex> lock(dialog->threadLock());
        dialog->mailbox().purge();
        logCommand(dialog->settings().logFile, text);
        const int32_t id = dialog->mailbox().add(text ? text : "");
        dialog->post(id);
        return id;
    } catch (...) {
        return 0;
    }
}

#ifndef DISPLAY_STUB_NO_RECEIVE
PV_EXPORT const char* PV_STDCALL uinReceive(int32_t id, int32_t timeoutMs) {
    try {
        if (uinIsOpened() == 0)
            return nullptr;
        Dialog* dialog = g_dialog;
        std::lock_guard<std::mutex> lock(dialog->threadLock());
        return dialog->mailbox().take(id, timeoutMs);
    } catch (...) {
        return nullptr;
    }
}
#endif

}  // extern "C"
