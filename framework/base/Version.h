// Four-part version number with a suffix letter, and its texts.
#pragma once

#include <cstdint>

namespace basalt {
namespace base {

class IVersion {
public:
    virtual ~IVersion() = default;
    virtual uint32_t getVersion() const = 0;
    virtual int getVersionPart(int n) const = 0;
    virtual const char* getVersionStr() const = 0;
    virtual const char* getVerPrefix() const = 0;
    virtual const char* getDescription() const = 0;
    virtual const char* getDescription(const char* extra) const;
};

// Packed version: part 1 in bits 31-24 ... part 4 in bits 7-0. The texts
// returned stay valid for the life of the process.
class Version : public IVersion {
public:
    static constexpr uint32_t DEFAULT_VERSION = 0x04080207;  // 4.8.2.7
    static constexpr char DEFAULT_SUFFIX = 'd';

    Version();
    explicit Version(uint32_t packed);
    Version(uint32_t packed, char suffix);
    Version(const Version&) = default;
    Version& operator=(const Version&) = default;
    ~Version() override;

    uint32_t getVersion() const override;
    // Part n for n 1..4 (1 is the highest byte); 0 for any other n.
    int getVersionPart(int n) const override;
    // "%d.%d.%d.%d%C": the four parts and the suffix.
    const char* getVersionStr() const override;
    // "basalt Ver.<version text> VcNew".
    const char* getVerPrefix() const override;
    const char* getDescription() const override;
    // "<prefix>,<extra>"; as without argument when extra is null.
    const char* getDescription(const char* extra) const override;

    char getSuffix() const { return m_cSuffix; }

private:
    uint32_t m_uVersion;
    char m_cSuffix;
};

}  // namespace base
}  // namespace basalt
