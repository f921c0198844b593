// The progress of the running request as the cash register polls it: the
// status last set, the queue of status texts not yet handed out, the receipt
// image and the result-parameter line.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "framework/base/GMutex.h"
#include "framework/base/string_new.h"
#include "framework/logger/ILogger.h"
#include "prot/base/ProtCodes.h"

namespace prot::base {

// Prefix kind of a status text: 0 and 1 "#", 2 "*", 3 "&" with the text
// alone (the final answer), any other kind "&" with a state code.
enum EnPrefAsynState : int32_t {
    enPrefAsynStateNotDef = 0,
    enPrefAsynStateProgress = 1,
    enPrefAsynStateProgress2 = 2,
    enPrefAsynStateFinal = 3,
};

// The two-digit state code of a protocol level; "00" for a level without one.
const char* getAsyncStateCode(int32_t level);

// The state code of the level (none for level 38) followed by the text;
// logged at level 3 when a logger is given (null: silent).
basalt::base::string_new<char> glAsyncCreateStatusMessage(int32_t level, const char* text,
                                                          basalt::logger::ILogger* logger = nullptr);

class GAsynchState {
public:
    using String = basalt::base::string_new<char>;

    static constexpr const char CREATED_TEXT[] = "ASYNCHRONOUS STATE CREATED!";
    static constexpr const char DELETED_TEXT[] = "ASYNCHRONOUS STATUS DELETED!";
    // The status text lock and the receipt image lock (shared by every
    // status object of the process: what they guard is the process's own
    // memory); the queue lock is "GAsState%06lX" of the creating thread.
    static constexpr const char STATE_LOCK_NAME[] = "m_cCsState";
    static constexpr const char RECIMG_LOCK_NAME[] = "m_cCsRecImg";

    GAsynchState();
    virtual ~GAsynchState();
    // A copy has private (unnamed) locks of its own.
    GAsynchState(const GAsynchState& other);
    // Copies the data; the target keeps its locks.
    GAsynchState& operator=(const GAsynchState& other);

    // Sets a new current status and queues it unless it equals the last
    // queued text. Returns the new current status. The logger may be null.
    String setAsynchState(int32_t prefix, int32_t level, const char* text, basalt::logger::ILogger* logger);
    // Hands out the next queued status (it becomes the current one) or,
    // with the queue empty, the current status again.
    String getAsynchState();
    void clearStatusQueue();

    // Null or empty text: clears the image. Otherwise mode 0 and 1 replace,
    // mode 2 appends, any other mode keeps the image. Returns the image.
    String setRecImage(const char* text, int32_t mode);
    String getRecImage() const;

    String setResultStr(const char* text);
    String getResultStr() const;

    // The status last set (not consumed) and its prefix kind.
    String getCurrentState() const;
    int32_t getPrefix() const;
    // Number of queued texts.
    int32_t getQueueSize() const;

private:
    std::unique_ptr<basalt::base::GMutex> m_pQueueLock;
    std::unique_ptr<basalt::base::GMutex> m_pCsState;
    std::unique_ptr<basalt::base::GMutex> m_pCsRecImg;
    mutable std::mutex m_resultLock;
    std::deque<String> m_queue;
    String m_sState;
    String m_sRecImage;
    String m_sResult;
    int32_t m_nPrefix = 0;
};

} // namespace prot::base
