// A text buffer kept between uses for its room, lent to one user at a time:
// a long text written again and again (a log line, a masked copy of a
// receipt) then costs no fresh memory each time. A user that finds it lent
// out (another thread, a nested use) or already ended (a destructor that
// runs at exit after it) works in a text of its own for the time of its use.
//
// For objects of static storage only: they hold no thread-local state, so a
// shared library that has them can still be unloaded.
#pragma once

#include <atomic>

#include "framework/base/string_new.h"

namespace basalt::base {

class GKeptText {
public:
    GKeptText() = default;
    ~GKeptText() { m_state.store(kEnded, std::memory_order_release); }
    GKeptText(const GKeptText&) = delete;
    GKeptText& operator=(const GKeptText&) = delete;

    // The kept text while the lease lives, or a text of the lease's own.
    class Lease {
    public:
        explicit Lease(GKeptText& kept) : m_kept(kept), m_took(kept.take()) {}
        ~Lease() {
            if (m_took)
                m_kept.m_state.store(kFree, std::memory_order_release);
        }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        string_new<char>& text() { return m_took ? m_kept.m_text : m_own; }

    private:
        GKeptText& m_kept;
        bool m_took;
        string_new<char> m_own;
    };

private:
    static constexpr int kFree = 0;
    static constexpr int kLent = 1;
    static constexpr int kEnded = 2;

    bool take() {
        int expected = kFree;
        return m_state.compare_exchange_strong(expected, kLent, std::memory_order_acquire,
                                               std::memory_order_relaxed);
    }

    std::atomic<int> m_state{kFree};
    string_new<char> m_text;
};

} // namespace basalt::base
