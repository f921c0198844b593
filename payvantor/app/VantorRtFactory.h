// Access to the one runtime instance of the library.
#pragma once

namespace vantor::impl {

namespace emv::app {
class VantorRtInstEmv;
}

class VantorRtFactory {
public:
    VantorRtFactory() = delete;

    // The runtime registered as "VantorRtInstEmv", created and registered on
    // first use (with the TLS markers "ssl.index1" and "ssl.index2" set).
    // Null once the object registry has been released (library unload).
    static emv::app::VantorRtInstEmv* getRtEmv();

    // The marker texts of "ssl.index1" and "ssl.index2" (38 characters).
    static const char* getSslMarker1();
    static const char* getSslMarker2();
    // Sets both markers in the process-wide properties.
    static void setSslMarkers();
};

} // namespace vantor::impl
