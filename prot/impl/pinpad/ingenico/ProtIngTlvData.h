// A data object of the Ingenico family with no fields of its own.
#pragma once

#include "prot/base/APrData.h"

namespace prot::impl::pinpad::ingenico {

class ProtIngTlvData : public prot::base::APrData {
public:
    static constexpr const char CLASS_NAME[] = "ProtIngTlvData";
    const char* getClassName() const override { return CLASS_NAME; }

    ProtIngTlvData() = default;
    ~ProtIngTlvData() override = default;

    String toString() override { return String(CLASS_NAME); }
    void trace(basalt::logger::ILogger* logger) override {
        if (logger != nullptr)
            logger->trace(2, "%s", CLASS_NAME);
    }
    // Does nothing.
    virtual void reservedSlot() {}
};

} // namespace prot::impl::pinpad::ingenico
