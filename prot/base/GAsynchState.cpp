/*
 * Holds what a poller may ask about a running request. setAsynchState builds a text, makes it
 * current and queues it; getAsynchState takes texts off the front in the same order and makes each
 * one current in turn. Status and prefix share one lock, the queue has its own, and where both are
 * needed the status lock is taken first; keep that order, or two threads can block each other. The
 * receipt image and the result line have separate locks, which are not taken while another is
 * held. Getters return copies, so callers hold no reference into guarded data.
 */
#include "prot/base/GAsynchState.h"

#include <optional>

#include "framework/base/GCardMask.h"
#include "framework/base/GThread.h"
#include "framework/logger/LogHelper.h"

namespace prot::base {

using basalt::base::GMutex;
using basalt::base::GSynchAutoLock;
using String = basalt::base::string_new<char>;

namespace {

struct StLevelCode {
    int32_t nLevel;
    const char* sCode;
};

// The code cannot be made by formatting the level: level 38 maps to "31" and level 31 to "32".
constexpr StLevelCode kLevelCodes[] = {
    {0, "00"},  {1, "01"},  {3, "03"},  {4, "04"},  {10, "10"},
    {14, "14"}, {17, "17"}, {18, "18"}, {19, "19"}, {20, "20"},
    {21, "21"}, {30, "30"}, {38, "31"}, {31, "32"}, {39, "39"},
};

const char* prefixOf(int32_t kind) {
    switch (kind) {
    case 0:
    case 1:
        return "#";
    case 2:
        return "*";
    default:
        return "&";
    }
}

// The name comes from the creating thread's id, padded to six hex digits: id 0x1A2B gives
// "GAsState001A2B". Objects created by one thread therefore get the same name.
std::unique_ptr<GMutex> makeQueueLock() {
    String name = String::format("GAsState%06lX", static_cast<unsigned long>(basalt::base::getCurrentThreadId()));
    return std::make_unique<GMutex>(name.c_str(), GMutex::Scope::Process);
}

} // namespace

const char* getAsyncStateCode(int32_t level) {
    for (const StLevelCode& row : kLevelCodes) {
        if (row.nLevel == level)
            return row.sCode;
    }
    // An unknown level gives the same code as level 0, so callers cannot tell the two apart.
    return "00";
}

String glAsyncCreateStatusMessage(int32_t level, const char* text, basalt::logger::ILogger* logger) {
    String msg;
    // Level 38 goes out bare although the table has a row for it. Level 10 with "WAIT" gives
    // "10WAIT", level 38 just "WAIT".
    if (level != enLev38RespCode)
        msg = getAsyncStateCode(level);
    msg += text ? text : "";
    if (logger != nullptr) {
        basalt::logger::LogHelper lh(logger, "glAsyncCreateStatusMessage------------------>");
        lh.trace(3, "------------------------------");
        // Masking applies to the logged copy only; the returned message keeps the full text.
        lh.trace(3, "StatusMessage=%s", basalt::base::maskCardData(msg).c_str());
        lh.trace(3, "------------------------------");
    }
    return msg;
}

GAsynchState::GAsynchState()
    : m_pQueueLock(makeQueueLock()),
      m_pCsState(std::make_unique<GMutex>(STATE_LOCK_NAME, GMutex::Scope::Process)),
      m_pCsRecImg(std::make_unique<GMutex>(RECIMG_LOCK_NAME, GMutex::Scope::Process)) {
    // This also queues the text, so the first poll of a new object hands out the creation message.
    setAsynchState(enPrefAsynStateNotDef, enLev00Initial, CREATED_TEXT, nullptr);
}

GAsynchState::~GAsynchState() {
    // An exception leaving a destructor ends the program, so failures of locking or allocation
    // stop here.
    try {
        clearStatusQueue();
        setAsynchState(enPrefAsynStateNotDef, enLev39NotDef, DELETED_TEXT, nullptr);
    } catch (...) {
    }
}

// The three locks must exist before the assignment, which takes them. The creation text is not
// queued here: the copy starts with just the source's queue.
GAsynchState::GAsynchState(const GAsynchState& other)
    : m_pQueueLock(std::make_unique<GMutex>(nullptr)),
      m_pCsState(std::make_unique<GMutex>(nullptr)),
      m_pCsRecImg(std::make_unique<GMutex>(nullptr)) {
    *this = other;
}

GAsynchState& GAsynchState::operator=(const GAsynchState& other) {
    if (this == &other)
        return *this;
    // Take a consistent snapshot of the source first, then store it; never
    // both objects' locks at once.
    std::deque<String> queue;
    String state, image, result;
    int32_t prefix;
    {
        // Status, prefix and queue are copied under the nested locks, so they belong to the same
        // moment. Holding the target's locks as well could deadlock when two threads assign a to b
        // and b to a.
        GSynchAutoLock st(other.m_pCsState.get());
        {
            GSynchAutoLock q(other.m_pQueueLock.get());
            queue = other.m_queue;
        }
        state = other.m_sState;
        prefix = other.m_nPrefix;
    }
    // Image and result are read after the status locks are released, so they can be newer than the
    // status copied above.
    image = other.getRecImage();
    result = other.getResultStr();
    {
        GSynchAutoLock st(m_pCsState.get());
        {
            GSynchAutoLock q(m_pQueueLock.get());
            m_queue = std::move(queue);
        }
        m_sState = std::move(state);
        m_nPrefix = prefix;
    }
    {
        GSynchAutoLock img(m_pCsRecImg.get());
        m_sRecImage = std::move(image);
    }
    setResultStr(result.c_str());
    return *this;
}

String GAsynchState::setAsynchState(int32_t prefix, int32_t level, const char* text,
                                    basalt::logger::ILogger* logger) {
    // A status poll runs often: without a logger nothing is formatted.
    std::optional<basalt::logger::LogHelper> lh;
    if (logger != nullptr)
        lh.emplace(logger, "GAsynchState::setAsynchState()");
    GSynchAutoLock st(m_pCsState.get());
    // A final text carries no code, and its level is ignored: final with "OK" becomes "&OK", while
    // progress kind 1 at level 10 with "WAIT" becomes "#10WAIT".
    String msg = prefix == enPrefAsynStateFinal ? String(text ? text : "")
                                                : glAsyncCreateStatusMessage(level, text, logger);
    m_nPrefix = prefix;
    m_sState = prefixOf(prefix);
    m_sState += msg;
    if (lh)
        lh->trace(4, "[ASTATUS=%s]", basalt::base::maskCardData(m_sState).c_str());
    {
        GSynchAutoLock q(m_pQueueLock.get());
        // Only the last waiting text is compared. A, A, B, A queues A, B, A, and a text already
        // polled away is queued again when set once more.
        if (m_queue.empty() || m_queue.back() != m_sState)
            m_queue.push_back(m_sState);
    }
    return m_sState;
}

String GAsynchState::getAsynchState() {
    GSynchAutoLock st(m_pCsState.get());
    {
        GSynchAutoLock q(m_pQueueLock.get());
        if (!m_queue.empty()) {
            String next = std::move(m_queue.front());
            m_queue.pop_front();
            // The polled text replaces the current one, even by an older one: after setting A then
            // B, the first poll makes A current again and the second B. m_nPrefix is not changed
            // and stays that of the last set.
            if (!next.empty())
                m_sState = std::move(next);
        }
    }
    return m_sState;
}

void GAsynchState::clearStatusQueue() {
    GSynchAutoLock q(m_pQueueLock.get());
    m_queue.clear();
}

String GAsynchState::setRecImage(const char* text, int32_t mode) {
    GSynchAutoLock img(m_pCsRecImg.get());
    // This test comes before the mode, so an empty text clears the image even in append mode.
    if (text == nullptr || *text == '\0') {
        m_sRecImage.clear();
    } else if (mode == 0 || mode == 1) {
        m_sRecImage = text;
    } else if (mode == 2) {
        m_sRecImage += text;
    }
    return m_sRecImage;
}

String GAsynchState::getRecImage() const {
    GSynchAutoLock img(m_pCsRecImg.get());
    return m_sRecImage;
}

String GAsynchState::setResultStr(const char* text) {
    std::lock_guard<std::mutex> g(m_resultLock);
    // A null text is stored as an empty result.
    m_sResult = text ? text : "";
    return m_sResult;
}

String GAsynchState::getResultStr() const {
    std::lock_guard<std::mutex> g(m_resultLock);
    return m_sResult;
}

String GAsynchState::getCurrentState() const {
    GSynchAutoLock st(m_pCsState.get());
    return m_sState;
}

int32_t GAsynchState::getPrefix() const {
    GSynchAutoLock st(m_pCsState.get());
    return m_nPrefix;
}

int32_t GAsynchState::getQueueSize() const {
    GSynchAutoLock q(m_pQueueLock.get());
    return static_cast<int32_t>(m_queue.size());
}

} // namespace prot::base
