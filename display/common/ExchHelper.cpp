/*
 * Keeps command entries that go from queued to answered to delivered. add parses a text and queues
 * it under a fresh id, answer stores the reply and signals it, and take waits for that signal and
 * hands the reply out; purge then drops what was delivered. The take lock is held through a whole
 * take, wait included, so add and purge block meanwhile, while answer needs only the entry lock
 * and can end the wait.
 */
#include "display/common/ExchHelper.h"

#include <atomic>
#include <ctime>

namespace {

constexpr int32_t kLastId = 999999;

std::atomic<int32_t>& idCounter()
{
    static std::atomic<int32_t> counter{0};
    return counter;
}

// Next id: one more than the counter, which restarts at 0 once it has
// passed 999999 (so 1000000 is issued once before 1).
int32_t nextId()
{
    std::atomic<int32_t>& c = idCounter();
    int32_t cur = c.load();
    int32_t next;
    do {
        next = cur + 1;
    } while (!c.compare_exchange_weak(cur, next > kLastId ? 0 : next));
    return next;
}

}  // namespace

ExchHelper::ExchHelper() = default;

ExchHelper::~ExchHelper()
{
    CSAuthoLocker take(&m_takeLock);
    CSAuthoLocker entries(&m_entryLock);
    m_entries.clear();
}

int32_t ExchHelper::counter() { return idCounter().load(); }

// An out-of-range value counts as 0: 41 makes the next id 42, while -1 or 1000000 makes it 1.
void ExchHelper::setCounter(int32_t value) { idCounter().store(value < 0 || value > kLastId ? 0 : value); }

int32_t ExchHelper::add(const char* text)
{
    CSAuthoLocker take(&m_takeLock);
    auto e = std::make_unique<StExchMsg>();
    e->id = nextId();
    e->request = text ? text : "";
    e->requestTime = static_cast<int64_t>(std::time(nullptr));
    e->state = StExchMsg::ST_QUEUED;
    // Parsed before the dialog can hear of the entry; from then on only the
    // dialog thread reads it.
    e->requestObj = std::make_unique<basalt::ui::UiCmdRequest>(e->request);
    const int32_t id = e->id;
    CSAuthoLocker entries(&m_entryLock);
    m_entries.push_back(std::move(e));
    return id;
}

const char* ExchHelper::take(int32_t id, int32_t ms)
{
    CSAuthoLocker take(&m_takeLock);
    {
        CSAuthoLocker entries(&m_entryLock);
        if (m_entries.empty()) {
            m_answerReady.reset();
            return nullptr;
        }
        StExchMsg* e = findLocked(id);
        if (e && e->state == StExchMsg::ST_ANSWERED) {
            m_answerReady.reset();
            return deliverLocked(e);
        }
        if (m_closed.load())
            return nullptr;
    }
    // Both 0 and a negative ms end up as 0, which waits without limit.
    const uint32_t limit = ms < 0 ? 0 : static_cast<uint32_t>(ms);
    if (m_waiter.wait(limit) != EvAuthotLocker::WAIT_SIGNALLED) {
        m_answerReady.reset();
        return nullptr;
    }
    // The close leaves the event set, so that every waiter ends.
    if (m_closed.load())
        return nullptr;
    CSAuthoLocker entries(&m_entryLock);
    // An unlimited wait leaves the event set, so it is cleared here, under the lock that answer
    // holds when setting it; a later answer therefore sets it again.
    m_answerReady.reset();
    StExchMsg* e = findLocked(id);
    if (e && e->state == StExchMsg::ST_ANSWERED)
        return deliverLocked(e);
    return nullptr;
}

const char* ExchHelper::deliverLocked(StExchMsg* e)
{
    e->state = StExchMsg::ST_DELIVERED;
    // The pointer leads into the entry, so it is dead once purge removes the delivered entry.
    return e->answer.c_str();
}

bool ExchHelper::answer(int32_t id, const std::string& text)
{
    CSAuthoLocker entries(&m_entryLock);
    StExchMsg* e = findLocked(id);
    if (!e)
        return false;
    if (e->state == StExchMsg::ST_DELIVERED)
        e->retired.push_back(std::move(e->answer));
    e->answer = text;
    e->answerTime = static_cast<int64_t>(std::time(nullptr));
    e->state = StExchMsg::ST_ANSWERED;
    m_answerReady.set();
    return true;
}

StExchMsg* ExchHelper::find(int32_t id)
{
    CSAuthoLocker entries(&m_entryLock);
    return findLocked(id);
}

StExchMsg* ExchHelper::findLocked(int32_t id)
{
    for (auto& e : m_entries)
        if (e->id == id)
            return e.get();
    return nullptr;
}

void ExchHelper::purge()
{
    CSAuthoLocker take(&m_takeLock);
    CSAuthoLocker entries(&m_entryLock);
    m_entries.remove_if([](const std::unique_ptr<StExchMsg>& e) { return e->state == StExchMsg::ST_DELIVERED; });
}

size_t ExchHelper::size()
{
    CSAuthoLocker entries(&m_entryLock);
    return m_entries.size();
}

void ExchHelper::close()
{
    // The flag goes up before the event, so a take woken by it finds the flag set and returns
    // null.
    m_closed.store(true);
    m_answerReady.set();
}
