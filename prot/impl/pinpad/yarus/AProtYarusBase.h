// Family base of the Yarus pin-pad link: the protocol object bound to its
// session with the cached options. The concrete link connects inside its run,
// so connect and disconnect here only answer false.
#pragma once

#include <cstdint>

#include "prot/base/AProtObj.h"

namespace prot::impl::pinpad::yarus {

class AProtYarusBase : public prot::base::AProtObj {
public:
    static constexpr const char CLASS_NAME[] = "AProtYarusBase";
    const char* getClassName() const override { return CLASS_NAME; }

    explicit AProtYarusBase(int32_t protId);
    ~AProtYarusBase() override;

    // Binds the session and caches its options; false without a session.
    bool initInstance(prot::sess::ASessObj* sess) override;
    // Logs its exit as "exit,1,false" when the flag (the slot's second
    // argument) is 0 and "exit,3,false" otherwise.
    bool connect(prot::base::APrAddr* addr, int32_t flag) override;
    bool disconnect() override;
    bool execProtocol() override = 0;
    virtual const char* getBaseName() const { return "AProtYarusBase"; }
};

} // namespace prot::impl::pinpad::yarus
