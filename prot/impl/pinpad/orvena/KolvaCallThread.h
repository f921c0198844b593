// The thread that runs the calls into one loaded KOLVA library, one after
// the other, while the caller waits for each only as long as its bound says.
// A call that outlives the wait goes on by itself: the thread then belongs to
// the library alone, finishes that call and whatever was given to it after,
// runs its last task (the library's close and unload) and ends. Everything a
// call touches lives in the call's own state, never in the caller's memory,
// so a call that returns late writes nothing that has gone. The thread keeps
// the payment library loaded while it runs.
#pragma once

#include <functional>
#include <memory>

namespace prot::impl::pinpad::orvena {

class KolvaCallThread {
public:
    // True while the caller may go on waiting.
    using Bound = std::function<bool()>;
    using Call = std::function<int()>;
    using Task = std::function<void()>;

    // How often the bound is asked while a call runs.
    static constexpr int BOUND_POLL_MS = 10;

    // A running thread; null when none can be started.
    static std::shared_ptr<KolvaCallThread> start();

    ~KolvaCallThread();
    KolvaCallThread(const KolvaCallThread&) = delete;
    KolvaCallThread& operator=(const KolvaCallThread&) = delete;

    // Runs the call on the thread. True, with its result, when it ended
    // while the bound held; false when the wait was given up, or when the
    // thread was given up before (nothing then runs): the call goes on, and
    // the thread takes no further call.
    bool run(const Call& call, const Bound& bound, int* rc);
    // The thread's last task, run after everything given to it before;
    // then the thread ends. Nothing is waited for.
    void end(const Task& last);

    bool isGivenUp() const;
    // Threads given up by their callers that have not ended yet, in the
    // whole process.
    static int givenUpRunning();

private:
    struct Shared;
    explicit KolvaCallThread(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> m_pShared;
};

} // namespace prot::impl::pinpad::orvena
