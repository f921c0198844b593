// A card number, handed out masked for logs.
#pragma once

#include "framework/logger/ILogger.h"
#include "prot/base/APrData.h"

namespace prot::base {

// Masked form of a text with the last `keep` characters kept: the text is
// placed right-aligned in a field one character wider whose first position
// is a blank, then every position but the last `keep` becomes '*'.
// "4111111111111111", 4 -> 13 '*' and "1111"; "9876", 4 -> "*9876";
// "987", 4 -> " 987"; "" -> " ".
basalt::base::string_new<char> getMaskedCardText(const char* text, int keep);

// Characters kept by the masked forms.
constexpr int PAN_MASK_KEEP = 4;
constexpr int PIN_BLOCK_MASK_KEEP = 1;
// Longest card number that parse keeps.
constexpr int PAN_MAX_LEN = 19;

class PrDataPan : public APrData {
public:
    static constexpr const char CLASS_NAME[] = "PrDataPan";
    const char* getClassName() const override { return CLASS_NAME; }
    basalt::base::IGUnk* getInterface(const char* name) override;

    PrDataPan();
    // With a given logger, as APrData(logger): for objects made per command.
    explicit PrDataPan(const basalt::base::GRefPtr<basalt::logger::ALogger>& logger);
    ~PrDataPan() override;

    String toString() override;
    void trace(basalt::logger::ILogger* logger) override;
    // Keeps the first 19 characters; a null text: code 2, false.
    bool parse(const char* text, int length = -1, basalt::logger::ILogger* logger = nullptr);
    bool parse(const char* data, int length, int extra) override;
    // Everything before the first '=' of a track 2 (no length limit); false
    // and an empty number for a null text or one without '='. The return
    // code is left as it was.
    virtual bool setFromTrack2(const char* track);

    // The card number, masked when asked.
    String getPan(bool masked) const;

    String m_sPan;
};

} // namespace prot::base
