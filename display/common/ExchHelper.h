// The request mailbox between the callers' threads and the dialog thread:
// callers add command texts and take answers, the dialog finds the entries
// and stores the answers. Request ids come from one counter of the process,
// so they continue across dialogs: 1 to 1000000, then 1 again.
//
// Locks: the take lock is held for the whole of add, purge and take (a take
// holds it across its wait); the entry lock guards the list and the entries'
// states and answers. The dialog thread takes only the entry lock. Order:
// take lock before entry lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "display/common/CSAuthoLocker.h"
#include "display/common/EvAuthotLocker.h"
#include "display/common/EvObj.h"
#include "display/common/UiCmdObj.h"

struct StExchMsg {
    enum State : int32_t { ST_CREATED = 0, ST_QUEUED = 1, ST_ANSWERED = 5, ST_DELIVERED = 6 };

    int32_t id = 0;
    int32_t state = ST_CREATED;
    std::string request;
    int64_t requestTime = 0;  // seconds since 1970
    std::string answer;
    int64_t answerTime = 0;
    std::unique_ptr<basalt::ui::UiCmdRequest> requestObj;
    // Answers replaced after delivery stay readable until the entry goes.
    std::vector<std::string> retired;
};

class ExchHelper {
public:
    ExchHelper();
    ~ExchHelper();
    ExchHelper(const ExchHelper&) = delete;
    ExchHelper& operator=(const ExchHelper&) = delete;

    // Queues the text and answers its id.
    int32_t add(const char* text);
    // The answer of the id, handed out once, or null. An answer stored already
    // is returned at once; otherwise waits up to ms for an answer to be
    // stored (0 or a negative value: without limit), and an answer for
    // another entry ends the wait with null. Null at once when the mailbox is
    // empty. The text stays valid until the next purge.
    const char* take(int32_t id, int32_t ms);
    // Stores the answer of the id; false when no entry has it.
    bool answer(int32_t id, const std::string& text);
    // The entry of the id, or null (the dialog thread's look-up).
    StExchMsg* find(int32_t id);
    // Removes every entry whose answer was taken, whichever thread took it.
    void purge();
    // The dialog has ended: every take waiting now or later answers null at
    // once (an answer stored already is still handed out).
    void close();
    size_t size();

    // The counter of the process (the last id given).
    static int32_t counter();
    static void setCounter(int32_t value);

private:
    StExchMsg* findLocked(int32_t id);
    const char* deliverLocked(StExchMsg* e);

    CCriticalSection m_entryLock;
    CCriticalSection m_takeLock;
    EvObj m_answerReady{true, false};
    EvAuthotLocker m_waiter{m_answerReady};
    std::atomic<bool> m_closed{false};
    std::list<std::unique_ptr<StExchMsg>> m_entries;
};
