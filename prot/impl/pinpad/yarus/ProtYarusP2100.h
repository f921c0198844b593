// The Yarus P2100 link (protocol id 223): opens the operator display,
// connects to the pin pad over TCP, sends the fixed command of the
// cash-register operation, reads and counts the pin pad's answer bytes and
// disconnects. It writes no answer data; its outcomes are the error codes it
// reports to the session.
#pragma once

#include <cstddef>
#include <cstdint>

#include "prot/impl/pinpad/yarus/AProtYarusBase.h"

namespace prot::impl::pinpad::yarus::P2100 {

// The fixed command of a cash-register operation, byte for byte.
struct StYarusCmd {
    int32_t nEcrOper;
    const unsigned char* pBytes;
    size_t nSize;
};

// The command of the operation; null for an operation without one.
const StYarusCmd* findYarusCmd(int32_t ecrOper);

class ProtYarusP2100 : public AProtYarusBase {
public:
    static constexpr const char CLASS_NAME[] = "ProtYarusP2100";
    const char* getClassName() const override { return CLASS_NAME; }

    static constexpr int32_t PROT_ID = 223;
    // The pin pad's port when the setting gives none in range.
    static constexpr int32_t DEFAULT_PORT = 62501;
    static constexpr int32_t CONNECT_TMOUT = 5000;
    static constexpr int32_t SEND_TMOUT = 20000;
    static constexpr int32_t RECV_BYTE_TMOUT = 60000;
    // The echo-test time-out when "prot.sess.tmout.echotest" is not set.
    static constexpr const char ECHO_TEST_TMOUT[] = "5000";

    enum EnYarusStep : int32_t {
        enYarusStepNotDef = 0,
        enYarusStepInitial = 1,
        enYarusStepConnect = 2,
        enYarusStepSendCmd = 3,
        enYarusStepDisconnect = 4,
        enYarusStepEndTrans = 5,
    };
    static const char* getStepName(int32_t step);

    explicit ProtYarusP2100(int32_t protId = PROT_ID);
    ~ProtYarusP2100() override;

    bool initInstance(prot::sess::ASessObj* sess) override;
    bool execProtocol() override;
    // Session events are taken and dropped.
    void update(basalt::signals::IGSubject* subject) override;

    // The bytes the last run read from the pin pad.
    int32_t getRecvCount() const { return m_nRecvCount; }

private:
    void runSteps();
    void closeDevice();

    int32_t m_nRecvCount = 0;
};

} // namespace prot::impl::pinpad::yarus::P2100
