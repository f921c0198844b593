// The link to the terminal-management host (protocol id 214). It connects
// over plain TCP or TLS to the host address of the session's host
// parameters and either lends its device to the driver or relays one block:
// the session's "PrHostTmsDataReq" is framed for the host kind and written,
// and the host's answer (a 4-byte header whose bytes 1 and 2 carry a 10-bit
// body length, then the body) is stored in the block's response block.
// Before the block goes, what the link holds is dropped, and a link whose
// last answer was not read whole is opened anew (AHostLink::freshForBlock).
#pragma once

#include <cstdint>

#include "framework/base/GCharBuffer.h"
#include "prot/impl/host/svhyper/AHostLink.h"
#include "prot/impl/host/tms/PrHostTmsDataReq.h"
#include "prot/impl/host/tms/PrHostTmsThread.h"

namespace prot::impl::host::svhyper {
class ProtHyperHostParams;
}

namespace prot::impl::host::tms {

class PrHostTms : public prot::impl::host::svhyper::AHostLink {
public:
    static constexpr const char CLASS_NAME[] = "PrHostTms";
    const char* getClassName() const override { return CLASS_NAME; }

    static constexpr int32_t PROT_ID = 214;
    // The answer header of the terminal-management host.
    static constexpr int32_t ANSWER_HEADER_LEN = 4;

    explicit PrHostTms(int32_t protId = PROT_ID);
    // Ends the worker and closes the device.
    ~PrHostTms() override;

    bool initInstance(prot::sess::ASessObj* sess) override;
    bool connect(prot::base::APrAddr* addr, int32_t nTimeOut) override;
    bool disconnect() override;
    // One relay on the calling thread.
    bool execProtocol() override;

    // The session's host parameters, or null.
    prot::impl::host::svhyper::ProtHyperHostParams* getHostParams();
    // The session's request block, or null.
    PrHostTmsDataReq* getDataHostReq();
    // The block to write, framed for the host kind; empty without a request
    // block or when the block cannot be framed.
    basalt::base::GRefPtr<basalt::base::GCharBuffer> getHostMsgBodyReq();
    // Stores the answer in the request block's response block; true.
    bool setHostMsgBodyRes(const basalt::base::GCharBuffer& answer);
    // One relay (run by the worker).
    void doImplemetn();

protected:
    void endWorker() override;

    basalt::base::GRefPtr<PrHostTmsThread> m_pThread;
};

} // namespace prot::impl::host::tms
