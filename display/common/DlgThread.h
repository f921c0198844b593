// The dialog thread: creates the operator dialog through the maker it was
// given, runs it modally and deletes it when its loop ends. Callers send and receive through it under its
// thread lock; closing posts the quit message, again every 2000 ms, until the
// thread has ended.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "display/common/CSAuthoLocker.h"
#include "display/common/CThreadBase.h"
#include "display/common/DlgEdition.h"
#include "display/common/DlgHost.h"

class DlgVantorBase;

class DlgThread : public CThreadBase, public DlgHost {
public:
    // Interval of the repeated quit message while closing.
    static constexpr int64_t kQuitRepeatMs = 2000;

    // Makes the dialog on the dialog thread (may throw or give none).
    using DialogMaker = std::function<std::shared_ptr<DlgVantorBase>(DlgThread& thread, bool topMost)>;

    // The edition decides whether the thread traces.
    DlgThread(const DlgEditionInfo& edition, DialogMaker maker, bool show, bool topMost);
    ~DlgThread() override;

    // The dialog while it exists (any thread).
    std::shared_ptr<DlgVantorBase> dialog();
    // Whether the dialog exists and has completed its initialisation.
    bool isDlgOpened();
    // Waits up to ms for the dialog to open or the thread to end (in steps
    // of at most 100 ms); true when it is open.
    bool waitOpened(int64_t ms);

    // Under the thread lock: the dialog's request intake and answer taking.
    int32_t send(const char* text);
    const char* receive(int32_t id, int32_t ms);

    // Ends the dialog and waits for the thread (the owner then drops it).
    void stop();

    CCriticalSection& threadLock() { return m_threadLock; }
    bool showFlag() const { return m_show; }
    bool topMost() const { return m_topMost; }

protected:
    int Run() override;
    void onEnded() override;

private:
    void postQuit();

    const bool m_trace;
    const DialogMaker m_maker;
    const bool m_show;
    const bool m_topMost;
    CCriticalSection m_threadLock;
    std::mutex m_dialogLock;
    std::shared_ptr<DlgVantorBase> m_dialog;
    std::atomic<bool> m_stopRequested{false};
};
