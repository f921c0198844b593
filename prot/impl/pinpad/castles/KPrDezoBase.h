// Protocol base of the Castles family and its state object. The Castles
// driver does not talk to the pin pad: it hands the cash-register request to
// the local pin-pad server NLKSRV over TCP and turns the server's answer into
// the session's result and receipt parameters. The base binds the session's
// Castles receipt, host parameters and state object.
#pragma once

#include <cstdint>
#include <map>

#include "framework/base/GBaseObj.h"
#include "prot/base/AProtObj.h"
#include "prot/base/AState.h"
#include "prot/impl/ecr/EcrDataParams.h"
#include "prot/impl/ecr/EcrDataRequest.h"
#include "prot/impl/host/svhyper/ProtHyperHostParams.h"
#include "prot/impl/pinpad/castles/KPrDezoFld.h"
#include "prot/impl/pinpad/castles/KPrDezoMsg.h"
#include "prot/impl/pinpad/castles/KPrDezoMsgNew.h"
#include "prot/impl/pinpad/castles/KPrDezoReceipt.h"

namespace prot::impl::pinpad::castles {

// The driver's progress: 0 parameters, 1 initial, 18 exchange, 19 protocol
// error, 20 result.
class KCastlesStateLock : public prot::base::AState {
public:
    static constexpr const char CLASS_NAME[] = "KCastlesStateLock";
    const char* getClassName() const override { return CLASS_NAME; }
    KCastlesStateLock(const basalt::base::GRefPtr<basalt::logger::ALogger>& logger, const char* fileName)
        : AState(logger, fileName) {}
};

class KPrDezoBase : public prot::base::AProtObj {
public:
    static constexpr const char CLASS_NAME[] = "KPrDezoBase";
    const char* getClassName() const override { return CLASS_NAME; }

    // Error group of the codes the driver sets itself.
    static constexpr int ERR_GROUP = 901;

    explicit KPrDezoBase(int32_t protId);
    ~KPrDezoBase() override;

    // The state object, the host parameters and the Castles receipt of the
    // session; false without a session.
    bool initInstance(prot::sess::ASessObj* sess) override;
    // The driver opens its own link in each exchange: both answer false.
    bool connect(prot::base::APrAddr* addr, int32_t nTimeOut) override;
    bool disconnect() override;
    // The flag form of connect: false, the scope's error -2 with the flag, else -1.
    bool connect(bool flag);

    // A serial address around the exchange parameters' serial address; none
    // (reported 981) without them.
    basalt::base::GRefPtr<prot::base::APrAddr> getDevParams();
    // The family creates no host link: an empty reference.
    basalt::base::GRefPtr<prot::base::AProtObj> createHostProt();
    // Reports the code and records it in the receipt.
    void setRespCode(int32_t code);

    KPrDezoReceipt* getDezoReceipt() const { return m_pReceipt; }
    KCastlesStateLock* getState() const { return m_pState.get(); }
    prot::impl::host::svhyper::ProtHyperHostParams* getHostParams() const { return m_pHostParams.get(); }
    // The table row of a field id (row 0 for an id without one).
    const DezoFldDescr* getFldDescr(int32_t id) const;

protected:
    // Reports to the session's error handler (nothing without a session).
    void report(int code, const char* text);
    int32_t getOper() const;

    KPrDezoReceipt* m_pReceipt = nullptr;
    basalt::base::GRefPtr<prot::base::AReceipt> m_pReceiptRef;
    basalt::base::GRefPtr<KCastlesStateLock> m_pState;
    basalt::base::GRefPtr<prot::impl::host::svhyper::ProtHyperHostParams> m_pHostParams;
    std::map<int32_t, const DezoFldDescr*> m_fldDescr;
    basalt::base::GRefPtr<KPrDezoMsgNew> m_pMsgReq;
    basalt::base::GRefPtr<KPrDezoMsgNew> m_pMsgReq2;
    basalt::base::GRefPtr<KPrDezoMsg> m_pMsgAnswer;
    basalt::base::GRefPtr<prot::impl::ecr::EcrDataParams> m_pEcrParams;
    basalt::base::GRefPtr<prot::impl::ecr::EcrDataRequest> m_pRequest;
};

} // namespace prot::impl::pinpad::castles
