/*
 * Defines the destructor out of line; it has nothing to release.
 */
#include "framework/io/usb/UsbWrapper.h"

namespace basalt::impl::simple::io::usb {

UsbWrapper::~UsbWrapper() = default;

} // namespace basalt::impl::simple::io::usb
