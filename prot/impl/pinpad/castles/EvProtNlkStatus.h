// Status event of the Castles family: a status text for the operator, a
// status code and optionally a receipt text. It answers the interface name
// "EvProtUniStatus" as the Unipos status event does; the Castles session tells
// the two apart by their class.
#pragma once

#include <cstdint>

#include "framework/base/string_new.h"
#include "prot/base/EvProtIngBase.h"

namespace prot::impl::pinpad::castles {

class EvProtNlkStatus : public prot::base::EvProtIngBase {
public:
    using String = basalt::base::string_new<char>;

    static constexpr const char CLASS_NAME[] = "EvProtNlkStatus";
    // The interface name shared with the Unipos status event.
    static constexpr const char INTERFACE_NAME[] = "EvProtUniStatus";
    const char* getClassName() const override { return CLASS_NAME; }
    // Answers INTERFACE_NAME with the object; other names as the event base.
    basalt::base::IGUnk* getInterface(const char* name) override;

    // A null status text is stored as empty; the receipt text only when given.
    EvProtNlkStatus(int32_t sourceId, const char* status, int32_t code, const char* receipt = nullptr);
    ~EvProtNlkStatus() override;

    const String& getStatus() const { return m_sStatus; }
    int32_t getCode() const { return m_nCode; }
    const String& getReceipt() const { return m_sReceipt; }

private:
    String m_sStatus;
    int32_t m_nCode;
    String m_sReceipt;
};

} // namespace prot::impl::pinpad::castles
