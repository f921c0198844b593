/*
 * Binds the session's objects to the driver and supplies the lookups and error paths that the
 * exchange relies on. The constructor prepares the field index; initInstance must run before the
 * state, the host parameters or the receipt are used, as they are empty until then. Failures go
 * two ways: the log scope gets a small negative code, while report hands the session's handler a
 * code in the driver's error group.
 */
#include "prot/impl/pinpad/castles/KPrDezoBase.h"

#include "framework/logger/LogHelper.h"
#include "prot/base/PrDataTrack1.h"
#include "prot/base/ProtOptTable.h"
#include "prot/base/ProtOptions.h"
#include "prot/io/rs232/PrAddrRs232.h"
#include "prot/sess/ASessObj.h"

namespace prot::impl::pinpad::castles {

using basalt::base::GRefPtr;
using basalt::logger::LogHelper;
using prot::base::ProtOptions;
using String = prot::base::AProtObj::String;

KPrDezoBase::KPrDezoBase(int32_t protId)
    : AProtObj(protId), m_pMsgReq(new KPrDezoMsgNew(KPrDezoMsgNew::KIND_TO_SEND)),
      m_pMsgReq2(new KPrDezoMsgNew(KPrDezoMsgNew::KIND_TO_SEND)) {
    // The map keeps pointers to the table's rows, so the table must outlive this object. If an id
    // occurs twice, emplace keeps the first row.
    const DezoFldDescr* table = getDezoFldTable();
    for (int i = 0; i < DEZO_FLD_COUNT; ++i)
        m_fldDescr.emplace(table[i].nFldId, &table[i]);
}

KPrDezoBase::~KPrDezoBase() = default;

const DezoFldDescr* KPrDezoBase::getFldDescr(int32_t id) const {
    auto it = m_fldDescr.find(id);
    // The fallback row lets createMsgToPpHostData read nMaxLen without a null check.
    return it != m_fldDescr.end() ? it->second : findDezoFldRow(-1);
}

bool KPrDezoBase::initInstance(prot::sess::ASessObj* sess) {
    AProtObj::initInstance(sess);
    LogHelper lh(getLoggerPtr(), "KPrDezoBase::initInstance");
    try {
        if (sess == nullptr) {
            lh.setError(-3);
            return false;
        }
        ProtOptions* opts = getProtOptions();
        const String flName = getStateFilePath(m_pSystem.get());
        m_pState = new KCastlesStateLock(m_pLogger, flName.c_str());
        // Without options, or with a flag that converts to 0, saving is switched off; otherwise
        // the state object keeps its own default.
        if (opts == nullptr || String::toInt(opts->m_sStateFlag) == 0)
            m_pState->setSaveEnabled(false);

        // Session data that is absent or of another type leaves this reference empty and
        // initInstance still answers true; doSendRecvHost1 tests for it before the exchange.
        m_pHostParams = GRefPtr<prot::impl::host::svhyper::ProtHyperHostParams>(
            dynamic_cast<prot::impl::host::svhyper::ProtHyperHostParams*>(
                sess->getSessData(prot::sess::SESS_KEY_HOST_PARAMS).get()));

        // Cleared first, so that a repeated initInstance cannot keep the receipt of an earlier
        // session when the new one has none of the Castles kind.
        m_pReceipt = nullptr;
        m_pReceiptRef.reset();
        if (prot::base::AReceipt* receipt = sess->getSessReceipt()) {
            m_pReceipt = dynamic_cast<KPrDezoReceipt*>(receipt->getInterface(KPrDezoReceipt::CLASS_NAME));
            // m_pReceipt is a plain pointer; m_pReceiptRef holds the session's receipt for as long
            // as it is in use. Change the two together.
            if (m_pReceipt != nullptr)
                m_pReceiptRef = GRefPtr<prot::base::AReceipt>(receipt);
        }
        return true;
    } catch (...) {
        lh.setError(-4);
        lh.trace(7, "Unhandled exception!");
        return false;
    }
}

bool KPrDezoBase::connect(prot::base::APrAddr*, int32_t) { return connect(false); }

bool KPrDezoBase::connect(bool flag) {
    LogHelper lh(getLoggerPtr(), "KPrDezoBase::connect");
    lh.setError(flag ? -2 : -1);
    return false;
}

bool KPrDezoBase::disconnect() { return false; }

void KPrDezoBase::report(int code, const char* text) {
    if (prot::sess::ASessObj* sess = getSess())
        sess->sessErrHandler(ERR_GROUP, code, text);
}

int32_t KPrDezoBase::getOper() const { return m_pRequest.get() != nullptr ? m_pRequest->getReqType() : 0; }

GRefPtr<prot::base::APrAddr> KPrDezoBase::getDevParams() {
    LogHelper lh(getLoggerPtr(), "KPrDezoBase::getDevParams");
    GRefPtr<prot::base::APrAddr> addr;
    try {
        prot::sess::ASessObj* sess = getSess();
        auto* params = sess != nullptr ? dynamic_cast<prot::impl::ecr::EcrDataParams*>(
                                             sess->getSessData(prot::sess::SESS_KEY_ECR_PARAMS).get())
                                       : nullptr;
        // A missing session also ends here, because params is then null. The session sees 981 in
        // both failures; only the log scope tells them apart, with -1 or -2.
        if (params == nullptr) {
            report(981, nullptr);
            lh.setError(-1);
            return addr;
        }
        if (params->getAddrRs232() == nullptr) {
            report(981, nullptr);
            lh.setError(-2);
            return addr;
        }
        addr = new prot::io::rs232::PrAddrRs232(GRefPtr<basalt::io::AAddr>(params->getAddrRs232()));
    } catch (...) {
        lh.setError(-3);
        lh.trace(7, "Unhandled exception!");
    }
    return addr;
}

GRefPtr<prot::base::AProtObj> KPrDezoBase::createHostProt() {
    LogHelper lh(getLoggerPtr(), "KPrDezoBase::createHostProt");
    lh.trace(3, "nOper=%d", static_cast<int>(getOper()));
    return GRefPtr<prot::base::AProtObj>();
}

void KPrDezoBase::setRespCode(int32_t code) {
    LogHelper lh(getLoggerPtr(), "KPrDezoBase::setRespCode");
    try {
        prot::sess::ASessObj* sess = getSess();
        if (getOper() == 20 && sess != nullptr) {
            GRefPtr<basalt::base::GBaseObj> keep = sess->getSessData(prot::base::PrDataTrack1::CLASS_NAME);
            if (auto* track1 = dynamic_cast<prot::base::PrDataTrack1*>(keep.get()))
                (void)track1->isAccumDc();
        }
        report(code, nullptr);
        // Without a Castles receipt the code goes to the session's handler alone.
        if (m_pReceipt != nullptr)
            m_pReceipt->setResultCode(code, nullptr);
    } catch (...) {
        lh.setError(-1);
        lh.trace(7, "Unhandled exception!");
    }
}

} // namespace prot::impl::pinpad::castles
