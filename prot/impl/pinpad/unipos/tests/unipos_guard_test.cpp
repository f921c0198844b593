// The block header of a multi-block message is read within the block's
// length (field lengths of the pin pad that run past it are refused), and an
// exception that escapes the driver's run is reported and passed on.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "prot/base/KPrObjHelper.h"
#include "unipos_drv_fixture.h"

namespace unidrv {
namespace {

// H (two bytes), a tag, L1 and its text, a tag, L2 and its text.
std::string block(uint16_t l1, const std::string& text1, uint16_t l2, const std::string& text2) {
    std::string b("\x0a\x00", 2);
    b += 'A';
    b += static_cast<char>(l1 & 0xFF);
    b += static_cast<char>(l1 >> 8);
    b += text1;
    b += 'B';
    b += static_cast<char>(l2 & 0xFF);
    b += static_cast<char>(l2 >> 8);
    b += text2;
    return b;
}

TEST(UniposBlockHeader, EntriesAreReadWithinTheBlock) {
    DrvEnv env(Line::Tcp);
    env.prepare(UniScript());
    prot::base::KPrObjHelper helper(env.drv.get(), 100);
    struct Case {
        const char* name;
        std::string bytes;
        int32_t fld1;
        int32_t fld2;
    };
    const std::vector<Case> cases = {
        {"both entries inside", block(2, "12", 1, "0"), 12, 0},
        {"first length past the block", block(200, "12", 1, "0"), -1, -1},
        {"second length past the block", block(2, "12", 50, "0"), -1, -1},
        {"second length field cut off", block(2, "12", 1, "0").substr(0, 9), -1, -1},
        {"too short for a header", std::string("\x0a\x00" "A\x02", 4), -1, -1},
    };
    for (const Case& c : cases) {
        // Exactly the block's bytes on the heap: a read past them shows.
        std::vector<unsigned char> data(c.bytes.begin(), c.bytes.end());
        const prot::impl::pinpad::unipos::UniBlkHeader hdr =
            env.drv->parseBlkHeader(helper, data.data(), static_cast<int32_t>(data.size()));
        EXPECT_EQ(hdr.nFld01Data, c.fld1) << c.name;
        EXPECT_EQ(hdr.nFld02Data, c.fld2) << c.name;
    }
}

TEST(UniposRun, AnEscapingExceptionIsReportedAndPassedOn) {
    DrvEnv env(Line::Tcp);
    env.prepare(UniScript());
    env.sess->throwOnContinue(true);
    EXPECT_THROW(env.run(), std::runtime_error);
    env.sess->throwOnContinue(false);
    EXPECT_TRUE(env.sess->hasErr(981, "Unhandled exception!"));
    EXPECT_TRUE(env.logHas("Unhandled exception!"));
}

} // namespace
} // namespace unidrv
