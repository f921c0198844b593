// Card track 1. The track itself never reaches a log.
#pragma once

#include "prot/base/APrData.h"

namespace prot::base {

class PrDataTrack1 : public APrData {
public:
    static constexpr const char CLASS_NAME[] = "PrDataTrack1";
    const char* getClassName() const override { return CLASS_NAME; }
    basalt::base::IGUnk* getInterface(const char* name) override;

    PrDataTrack1();
    // With a given logger, as APrData(logger): for objects made per command.
    explicit PrDataTrack1(const basalt::base::GRefPtr<basalt::logger::ALogger>& logger);
    ~PrDataTrack1() override;

    String toString() override;
    void trace(basalt::logger::ILogger* logger) override;
    // Stores the text (null as empty): code 0, true.
    bool parse(const char* text, int length = -1, basalt::logger::ILogger* logger = nullptr);
    bool parse(const char* data, int length, int extra) override;

    const String& getTrack() const { return m_sTrack; }
    // True when the track names the "ACCUMDC" scheme.
    bool isAccumDc() const;

private:
    String m_sTrack;
};

} // namespace prot::base
