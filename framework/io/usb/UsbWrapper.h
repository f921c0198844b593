// Access class of a USB line; this system opens no USB device, so it is empty.
#pragma once

namespace basalt::impl::simple::io::usb {

class UsbWrapper {
public:
    UsbWrapper() = default;
    ~UsbWrapper();
};

} // namespace basalt::impl::simple::io::usb
