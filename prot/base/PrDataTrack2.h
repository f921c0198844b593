// Card track 2 with its card number and expiry. The track itself never
// reaches a log.
#pragma once

#include "prot/base/APrData.h"
#include "prot/base/PrDataPan.h"

namespace prot::base {

class PrDataTrack2 : public APrData {
public:
    static constexpr const char CLASS_NAME[] = "PrDataTrack2";
    const char* getClassName() const override { return CLASS_NAME; }
    basalt::base::IGUnk* getInterface(const char* name) override;

    PrDataTrack2();
    // With a given logger, as APrData(logger): for objects made per command.
    explicit PrDataTrack2(const basalt::base::GRefPtr<basalt::logger::ALogger>& logger);
    ~PrDataTrack2() override;

    String toString() override;
    void trace(basalt::logger::ILogger* logger) override;
    // Stores the track, takes the card number and the expiry: true with code
    // 0; an empty (or null) text: code 2, false.
    bool parse(const char* text, int length = -1, basalt::logger::ILogger* logger = nullptr);
    bool parse(const char* data, int length, int extra) override;

    String getPan(bool masked) const { return m_pan.getPan(masked); }
    const PrDataPan& getPanObj() const { return m_pan; }
    // The whole track, for the peers that need it (never for a log).
    const String& getTrack() const { return m_sTrack; }

    // Month, year (two digits each, "00" when missing) and both, month first.
    String getMM() const;
    String getYY() const;
    String getMMYY() const;

    // True when the service code after the expiry begins with '2' or '6'
    // (sets code 0); otherwise false with code 5 (code 1 for a track too
    // short to hold it).
    bool isChipCard();

    // Expiry as month then year, "0000" when none.
    String m_sMMYY;

private:
    void parseExpiry();

    String m_sTrack;
    PrDataPan m_pan;
};

} // namespace prot::base
