// Events between a session, the runtime and a protocol object: the common
// base of the status and cancel events.
#pragma once

#include <cstdint>

#include "framework/base/GCharBuffer.h"
#include "framework/signals/GSubjEvent.h"

namespace prot::base {

class EvProtIngBase : public basalt::signals::GSubjEvent {
public:
    static constexpr const char CLASS_NAME[] = "EvProtIngBase";
    const char* getClassName() const override { return CLASS_NAME; }
    basalt::base::IGUnk* getInterface(const char* name) override;

    // Event codes.
    static constexpr int32_t EV_STATUS = 1011;
    static constexpr int32_t EV_CANCEL = 1012;
    // The kind every event of this family carries.
    static constexpr int32_t KIND_PROT_ING = 7;

    EvProtIngBase(int32_t sourceId, int32_t eventCode);
    ~EvProtIngBase() override;

    int32_t getKind() const { return m_nKind; }
    basalt::base::GCharBuffer& getBuffer() { return m_buffer; }

protected:
    basalt::base::GCharBuffer m_buffer;
    int32_t m_nKind;
};

} // namespace prot::base
