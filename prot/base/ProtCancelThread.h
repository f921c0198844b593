// Watcher thread of the cancel file: the cash register cancels the running
// request by creating the file that "prot.ecr.dir" and "prot.ecr.fl.cancel"
// name when joined; the watcher looks for it every 100 ms and then sets the
// session's cancel-requested flag.
#pragma once

#include "framework/base/GThread.h"
#include "framework/base/string_new.h"
#include "framework/logger/ALogger.h"
#include "framework/sys/IGSystem.h"
#include "prot/base/ProtOptions.h"

namespace prot::sess {
class ASessObj;
}

namespace prot::base {

class AProtObj;

class ProtCancelThread : public basalt::base::GThread {
public:
    using String = basalt::base::string_new<char>;

    static constexpr int POLL_MS = 100;
    static constexpr int DELETE_TRIES = 3;
    static constexpr int DELETE_PAUSE_MS = 500;

    // Takes the object's logger, system service, options and session; deletes
    // a cancel file left from an earlier request.
    explicit ProtCancelThread(AProtObj* prot);
    ~ProtCancelThread() override;

    // True when the options' directory is not empty and exists.
    bool isCancelDirExist();
    // Removes a present cancel file (three tries, 500 ms apart); true when no
    // cancel file remains.
    bool deleteFileCancel();
    // The directory value followed directly by the file value.
    const String& getCancelFilePath() const { return m_sFlCancel; }

    void run() override;

private:
    bool isJoinRequested() const;

    basalt::base::GRefPtr<basalt::logger::ALogger> m_pLogger;
    AProtObj* m_pProt;
    basalt::sys::AGSystem* m_pSystem = nullptr;
    ProtOptions* m_pOptions = nullptr;
    prot::sess::ASessObj* m_pSess = nullptr;
    String m_sFlCancel;
};

} // namespace prot::base
