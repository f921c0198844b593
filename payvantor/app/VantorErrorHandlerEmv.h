// The library's error state: an error code and an extended code with their
// texts; codes are described from the response-code table.
#pragma once

#include <cstdint>

#include "framework/base/GErrorHandler.h"

namespace vantor::impl::emv::app {

class VantorErrorHandlerEmv : public basalt::base::GErrorHandler {
public:
    static constexpr const char CLASS_NAME[] = "VantorErrorHandlerEmv";
    const char* getClassName() const override { return CLASS_NAME; }

    VantorErrorHandlerEmv();
    // Takes over the codes and texts of another error state (none for null).
    explicit VantorErrorHandlerEmv(const basalt::base::IGErrorHandler* other);
    VantorErrorHandlerEmv(const VantorErrorHandlerEmv& other);
    VantorErrorHandlerEmv& operator=(const VantorErrorHandlerEmv& other);
    ~VantorErrorHandlerEmv() override;

    // The receipt text of the code, or "DESCR.NOT AVAILABLE!".
    const char* getErrorDescr(int32_t code) override;
    const char* getErrorExtDescr(int32_t code) override;
};

} // namespace vantor::impl::emv::app
