// A PIN block, handed out masked for logs.
#pragma once

#include "prot/base/APrData.h"

namespace prot::base {

class PrDataPinBlock : public APrData {
public:
    static constexpr const char CLASS_NAME[] = "PrDataPinBlock";
    const char* getClassName() const override { return CLASS_NAME; }
    basalt::base::IGUnk* getInterface(const char* name) override;

    PrDataPinBlock();
    // Made with a PIN block (null as empty): the flag is set.
    explicit PrDataPinBlock(const char* pinBlock);
    ~PrDataPinBlock() override;

    String toString() override;
    void trace(basalt::logger::ILogger* logger) override;
    // Stores the text (null as empty): code 0, true.
    bool parse(const char* text, int length = -1, basalt::logger::ILogger* logger = nullptr);
    bool parse(const char* data, int length, int extra) override;

    // True when the object was made with a PIN block.
    bool isPinBlockSet() const { return m_bIsSet; }
    const String& getPinBlock() const { return m_sPinBlock; }
    // Every character but the last one starred, one position wider.
    String getPinBlockMasked() const;

private:
    bool m_bIsSet = false;
    String m_sPinBlock;
};

} // namespace prot::base
