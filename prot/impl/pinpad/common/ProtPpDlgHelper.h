// Scope object of a driver's run: opens the session's operator dialog and
// starts the thread that services it; closes the dialog and waits for the
// thread when it ends.
#pragma once

#include "framework/base/GBaseObj.h"
#include "prot/impl/pinpad/common/ProtPpUiThread.h"

namespace prot::sess {
class ASessObj;
}

namespace prot::impl::pinpad {

class ProtPpDlgHelper {
public:
    // The session is borrowed.
    ProtPpDlgHelper(prot::sess::ASessObj* sess, bool bIsDlgShow, bool bIsDlgTopMost);
    // Closes the dialog, then waits without limit for the thread to end.
    virtual ~ProtPpDlgHelper();
    ProtPpDlgHelper(const ProtPpDlgHelper&) = delete;
    ProtPpDlgHelper& operator=(const ProtPpDlgHelper&) = delete;

    bool isUiOpened();
    ProtPpUiThread* getThread() const { return m_pThread.get(); }

private:
    prot::sess::ASessObj* m_pSess;
    basalt::base::GRefPtr<ProtPpUiThread> m_pThread;
};

} // namespace prot::impl::pinpad
