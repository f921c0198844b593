// The link to the ISO 8583 processing host (protocol id 211). It connects
// over plain TCP or TLS to the host address of the session's host
// parameters and either lends its device to the driver or relays one block:
// the session's "PrSv8583DataReq" is framed for the host kind and written,
// and the host's answer (a 4-digit length header and the body; in the
// "ingalone" kind whatever one receive brings) is stored in the block's
// response block.
#pragma once

#include <cstdint>

#include "framework/base/GCharBuffer.h"
#include "prot/impl/host/svhyper/AHostLink.h"
#include "prot/impl/host/sv8583/PrSv8583DataReq.h"
#include "prot/impl/host/sv8583/ProtHostSv8583Thread.h"

namespace prot::impl::host::svhyper {
class ProtHyperHostParams;
}

namespace prot::impl::host::sv8583 {

class ProtHostSv8583 : public prot::impl::host::svhyper::AHostLink {
public:
    static constexpr const char CLASS_NAME[] = "ProtHostSv8583";
    const char* getClassName() const override { return CLASS_NAME; }

    static constexpr int32_t PROT_ID = 211;
    // The most one receive takes in the "ingalone" kind.
    static constexpr int32_t ALONE_RECV_MAX = 2048;

    explicit ProtHostSv8583(int32_t protId = PROT_ID);
    // Disconnects.
    ~ProtHostSv8583() override;

    bool initInstance(prot::sess::ASessObj* sess) override;
    bool connect(prot::base::APrAddr* addr, int32_t nTimeOut) override;
    bool disconnect() override;
    // Runs execute; true.
    bool execProtocol() override;
    // One relay on the calling thread.
    void execute();

    prot::impl::host::svhyper::ProtHyperHostParams* getHostParams();
    PrSv8583DataReq* getDataHostReq();
    // The block to write, framed for the host kind; empty without a request
    // block or when the block cannot be framed.
    basalt::base::GRefPtr<basalt::base::GCharBuffer> getHostMsgBodyReq();
    // One relay (run by the worker).
    void doImplemetn();

protected:
    void endWorker() override;

    basalt::base::GRefPtr<ProtHostSv8583Thread> m_pThread;
};

} // namespace prot::impl::host::sv8583
