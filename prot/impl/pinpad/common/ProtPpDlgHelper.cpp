/*
 * Ties an operator dialog and its polling thread to one scope: the dialog is opened before the
 * thread starts and closed before the thread is joined.
 */
#include "prot/impl/pinpad/common/ProtPpDlgHelper.h"

#include "prot/sess/ASessObj.h"

namespace prot::impl::pinpad {

ProtPpDlgHelper::ProtPpDlgHelper(prot::sess::ASessObj* sess, bool bIsDlgShow, bool bIsDlgTopMost) : m_pSess(sess) {
    if (m_pSess != nullptr)
        m_pSess->sessUiOpen(bIsDlgShow, bIsDlgTopMost);
    m_pThread = new ProtPpUiThread(sess);
    // A failed start is only logged, so construction still succeeds and the dialog stays open
    // without its thread.
    try {
        m_pThread->start();
    } catch (...) {
        if (m_pSess != nullptr && m_pSess->getLoggerPtr() != nullptr)
            m_pSess->getLoggerPtr()->trace(7, "ProtPpDlgHelper: the dialog thread cannot be started!");
    }
}

ProtPpDlgHelper::~ProtPpDlgHelper() {
    try {
        if (m_pSess != nullptr)
            m_pSess->sessUiClose();
        if (!m_pThread.isNull() && m_pThread->hasHandle())
            m_pThread->join();
    } catch (...) {
    }
    m_pThread.reset();
}

bool ProtPpDlgHelper::isUiOpened() {
    return m_pSess != nullptr && m_pSess->sessUiIsOpened();
}

} // namespace prot::impl::pinpad
