#include "payvantor/app/VantorRtFactory.h"

#include "framework/base/GObjManager.h"
#include "framework/config/AProperties.h"
#include "payvantor/app/VantorRtInstEmv.h"

namespace vantor::impl {

namespace {

// The TLS key material of the library file: each marker is followed by a
// zero and the hexadecimal piece it stands for (the TLS configuration finds
// the pieces by the markers in the module file and combines them). The
// markers are handed to the properties from this array, so the file holds
// each marker text once, right before its piece.
constexpr char kKeyMaterial[] =
    "{5D2B9C4E-8A71-4F36-B0E2-91C7A3D46F18}\0"
    "3C915E07D248A61F73E02B946DC815BA\0"
    "{A4E07B93-2C6D-4E81-9F5A-3B18D7C2E604}\0"
    "4AF03073BD3A8B6B1F9306FF08B1248C";
constexpr size_t kMarkerLen = 38;
constexpr size_t kPieceLen = 32;
constexpr size_t kMarker2At = kMarkerLen + 1 + kPieceLen + 1;
static_assert(kKeyMaterial[kMarkerLen] == '\0' && kKeyMaterial[kMarker2At - 1] == '\0' &&
              kKeyMaterial[kMarker2At] == '{' && kKeyMaterial[kMarker2At + kMarkerLen] == '\0');

}  // namespace

const char* VantorRtFactory::getSslMarker1() {
    return kKeyMaterial;
}

const char* VantorRtFactory::getSslMarker2() {
    return kKeyMaterial + kMarker2At;
}

void VantorRtFactory::setSslMarkers() {
    basalt::utils::prop::AProperties* props = basalt::utils::prop::getGlobalProperties();
    if (props == nullptr)
        return;
    props->setProperty("ssl.index1", getSslMarker1());
    props->setProperty("ssl.index2", getSslMarker2());
}

emv::app::VantorRtInstEmv* VantorRtFactory::getRtEmv() {
    try {
        basalt::base::GObjManager* registry = basalt::base::GObjManager::getInstance();
        if (registry == nullptr)
            return nullptr;
        basalt::base::GBaseObj* obj = registry->getObject(emv::app::VantorRtInstEmv::CLASS_NAME);
        if (obj == nullptr) {
            // Made outside the registry's lock: the runtime takes the logger
            // factory's lock, which is held while the factory itself uses
            // the registry. Of two threads that race here the first to
            // register wins; the other's runtime goes again.
            setSslMarkers();
            basalt::base::GRefPtr<emv::app::VantorRtInstEmv> fresh(new emv::app::VantorRtInstEmv());
            obj = registry->getOrCreate(emv::app::VantorRtInstEmv::CLASS_NAME,
                                        [&fresh] { return static_cast<basalt::base::GBaseObj*>(fresh.get()); });
        }
        return dynamic_cast<emv::app::VantorRtInstEmv*>(obj);
    } catch (...) {
        return nullptr;
    }
}

} // namespace vantor::impl
