/*
 * Polls for a cancel file until a join is requested or the thread has finished, and passes each
 * hit to the current session as a cancel request. The constructor and run() build the path with
 * the same helper, so a file left over at construction is cleared before the watch can take it for
 * a new request. run() itself deletes nothing: while the file exists, each later poll sets the
 * request again, until deleteFileCancel() or another party removes it.
 */
#include "prot/base/ProtCancelThread.h"

#include "framework/logger/LogHelper.h"
#include "prot/base/AProtObj.h"
#include "prot/sess/ASessObj.h"

namespace prot::base {

using basalt::logger::LogHelper;

namespace {

// Both option values present: the path that they name when joined.
bool cancelPathOf(const ProtOptions* options, basalt::base::string_new<char>& out) {
    if (options == nullptr || options->m_sEcrDir.empty() || options->m_sEcrFlCancel.empty())
        return false;
    // No separator is added, so the directory value has to bring its own: "in/" and "stop" give
    // "in/stop".
    out = options->m_sEcrDir + options->m_sEcrFlCancel;
    return true;
}

} // namespace

ProtCancelThread::ProtCancelThread(AProtObj* prot) : m_pProt(prot) {
    // Without an object the path stays empty, and deleteFileCancel() then returns true without
    // touching the disk.
    if (m_pProt == nullptr)
        return;
    m_pLogger = m_pProt->getLogger();
    m_pSystem = m_pProt->getSystem();
    m_pOptions = m_pProt->getProtOptions();
    m_pSess = m_pProt->getSess();
    if (cancelPathOf(m_pOptions, m_sFlCancel))
        deleteFileCancel();
}

ProtCancelThread::~ProtCancelThread() = default;

bool ProtCancelThread::isCancelDirExist() {
    return m_pOptions != nullptr && !m_pOptions->m_sEcrDir.empty() && m_pSystem != nullptr &&
           m_pSystem->isDirectory(m_pOptions->m_sEcrDir.c_str());
}

bool ProtCancelThread::deleteFileCancel() {
    LogHelper scope(m_pLogger.get(), "!!!WARNING!!!::deleteFileCancel:");
    scope.trace(3, "Deleting the file: %s", m_sFlCancel.c_str());
    if (m_pSystem == nullptr || m_sFlCancel.empty())
        return true;
    if (!m_pSystem->isFile(m_sFlCancel.c_str())) {
        scope.trace(3, "The file is not in the directory!");
        return true;
    }
    scope.trace(3, "The file exists: %s", m_sFlCancel.c_str());
    for (int i = 0; i < DELETE_TRIES; ++i) {
        if (m_pSystem->deleteFile(m_sFlCancel.c_str()) == 0) {
            scope.trace(3, "The file has been deleted:%s", m_sFlCancel.c_str());
            break;
        }
        // Also runs after the last failed try, so a call can block for 3 * 500 = 1500 ms.
        basalt::base::sleepMs(DELETE_PAUSE_MS);
    }
    // A fresh look at the disk decides, not the delete code, so a file that someone else removed
    // meanwhile counts as gone.
    const bool gone = !m_pSystem->isFile(m_sFlCancel.c_str());
    if (!gone)
        scope.setError(-1);
    return gone;
}

bool ProtCancelThread::isJoinRequested() const {
    const int32_t state = getState();
    return state == STATE_JOINING || state == STATE_FINISHED;
}

void ProtCancelThread::run() {
    LogHelper scope(m_pLogger.get(), "!!!WARNING!!!::CANCEL THREAD:");
    basalt::sys::AGSystem* system = nullptr;
    bool haveSystem = false;
    while (!isJoinRequested()) {
        // An exception costs one poll only; the loop sleeps and tries again.
        try {
            ProtOptions* options = m_pProt != nullptr ? m_pProt->getProtOptions() : nullptr;
            if (options != nullptr) {
                // The first pass with options only fetches the system service, so the file is
                // first looked for one poll later.
                if (!haveSystem) {
                    system = m_pProt->getSystem();
                    haveSystem = true;
                } else {
                    scope.trace(3, "Reading the cancel parameter by file");
                    String path;
                    if (system != nullptr && cancelPathOf(options, path) && system->isFile(path.c_str())) {
                        scope.trace(5, "Operation completion file detected!");
                        prot::sess::ASessObj* sess = m_pProt->getSess();
                        if (sess != nullptr)
                            sess->setCancelRequest(true);
                    }
                }
            }
        } catch (...) {
            scope.setError(-1);
            scope.trace(7, "Unhandled exception!");
        }
        // Sleep in short slices so that a join ends the loop quickly.
        for (int waited = 0; waited < POLL_MS && !isJoinRequested(); waited += 10)
            basalt::base::sleepMs(10);
    }
}

} // namespace prot::base
