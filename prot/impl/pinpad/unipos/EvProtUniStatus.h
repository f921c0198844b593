// Status event of the Unipos family: a status text for the operator, the
// pin pad's level with it and optionally a receipt text. The Unipos session
// shows it; the Unipos driver reports through EvProtIngStatus today.
#pragma once

#include <cstdint>

#include "framework/base/string_new.h"
#include "prot/base/EvProtIngBase.h"

namespace prot::impl::pinpad::unipos {

class EvProtUniStatus : public prot::base::EvProtIngBase {
public:
    using String = basalt::base::string_new<char>;

    // Class and interface name.
    static constexpr const char CLASS_NAME[] = "EvProtUniStatus";
    const char* getClassName() const override { return CLASS_NAME; }
    basalt::base::IGUnk* getInterface(const char* name) override;

    // A null status text is stored as empty; the receipt text only when given.
    EvProtUniStatus(int32_t sourceId, int32_t level, const char* status, const char* receipt = nullptr);
    ~EvProtUniStatus() override;

    int32_t getLevel() const { return m_nLevel; }
    const String& getStatus() const { return m_sStatus; }
    const String& getReceipt() const { return m_sReceipt; }

private:
    int32_t m_nLevel;
    String m_sStatus;
    String m_sReceipt;
};

} // namespace prot::impl::pinpad::unipos
