// Common base of the two Orvena drivers: the binding to the session with the
// state object and the family receipt, and the recording of result codes in
// that receipt. It carries no pin-pad link: the library bridge reaches the
// terminal through the library it loads, the self-test talks to nothing.
#pragma once

#include <cstdint>

#include "framework/base/GBaseObj.h"
#include "prot/base/AProtObj.h"
#include "prot/impl/pinpad/orvena/MsgOrvenaObj.h"
#include "prot/impl/pinpad/orvena/PrOrvenaReceipt.h"
#include "prot/impl/pinpad/orvena/ProtOrvenaState.h"

namespace prot::impl::pinpad::orvena {

class APrOrvenaBase : public prot::base::AProtObj {
public:
    static constexpr const char CLASS_NAME[] = "APrOrvenaBase";
    const char* getClassName() const override { return CLASS_NAME; }

    static constexpr int32_t CODE_NOT_DEF = 950;
    static constexpr const char TEXT_NOT_DEF[] = "Error not def!";
    static constexpr int32_t CODE_EXCEPTION = 981;
    static constexpr const char TEXT_EXCEPTION[] = "Unhandled exception!";

    explicit APrOrvenaBase(int32_t protId);
    ~APrOrvenaBase() override;

    // Binds the session, makes the state object (never written) and finds
    // the family receipt; false without a session.
    bool initInstance(prot::sess::ASessObj* sess) override;
    // Both answer false: there is no link to open or close.
    bool connect(prot::base::APrAddr* addr, int32_t nTimeOut) override;
    bool disconnect() override;
    // Records 950 "Error not def!"; false.
    virtual bool doHndlResult();

    // Records the code and the text in the family receipt (nothing without
    // one); an empty text takes the code's description.
    void setTrRetCode(int32_t code, const char* text);

    ProtOrvenaState* getState() const { return m_pState.get(); }
    PrOrvenaReceipt* getReceipt() const { return m_pReceipt; }
    MsgOrvenaObj* getMsgOut() const { return m_pMsgOut.get(); }
    MsgOrvenaObj* getMsgIn() const { return m_pMsgIn.get(); }

protected:
    basalt::base::GRefPtr<ProtOrvenaState> m_pState;
    PrOrvenaReceipt* m_pReceipt = nullptr;
    basalt::base::GRefPtr<MsgOrvenaObj> m_pMsgOut;
    basalt::base::GRefPtr<MsgOrvenaObj> m_pMsgIn;
};

} // namespace prot::impl::pinpad::orvena
