// Status event: a status text for the operator and an optional extra text.
#pragma once

#include "framework/base/string_new.h"
#include "prot/base/EvProtIngBase.h"

namespace prot::base {

class EvProtIngStatus : public EvProtIngBase {
public:
    using String = basalt::base::string_new<char>;

    // Class and interface name.
    static constexpr const char CLASS_NAME[] = "EvProtStatus";
    const char* getClassName() const override { return CLASS_NAME; }
    basalt::base::IGUnk* getInterface(const char* name) override;

    // A null status text is stored as empty; the extra text only when given.
    EvProtIngStatus(int32_t sourceId, const char* status, const char* extra = nullptr);
    ~EvProtIngStatus() override;

    const String& getStatus() const { return m_sStatus; }
    const String& getExtra() const { return m_sExtra; }

private:
    String m_sStatus;
    String m_sExtra;
};

} // namespace prot::base
