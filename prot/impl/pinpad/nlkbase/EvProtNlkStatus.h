// Status event of the nlk pin-pad family: a status text for the operator, the
// receipt text to show beside it (may be empty) and an integer code. The
// family's driver posts it on its subject; the session shows the text.
#pragma once

#include <cstdint>

#include "framework/base/string_new.h"
#include "framework/signals/GSubjEvent.h"

namespace prot::impl::pinpad::nlkbase {

class EvProtNlkStatus : public basalt::signals::GSubjEvent {
public:
    using String = basalt::base::string_new<char>;

    // Class and interface name.
    static constexpr const char CLASS_NAME[] = "EvProtNlkStatus";
    const char* getClassName() const override { return CLASS_NAME; }
    // Answers CLASS_NAME with the object; other names as the event base.
    basalt::base::IGUnk* getInterface(const char* name) override;

    // Event id of the status events of this family.
    static constexpr int32_t EV_NLK_STATUS = 1031;

    // Null texts are stored as empty.
    EvProtNlkStatus(int32_t sourceId, const char* status, const char* receipt, int32_t code);
    ~EvProtNlkStatus() override;

    const String& getStatus() const { return m_sStatus; }
    const String& getReceipt() const { return m_sReceipt; }
    int32_t getCode() const { return m_nCode; }

private:
    String m_sStatus;
    String m_sReceipt;
    int32_t m_nCode;
};

} // namespace prot::impl::pinpad::nlkbase
