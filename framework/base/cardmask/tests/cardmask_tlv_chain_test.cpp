// A hex run read as a chain of BER-TLV items: where each tag, length and
// value stand, and runs that make no chain.
#include "framework/base/cardmask/TlvChain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using basalt::base::cardmask::readTlvChain;
using basalt::base::cardmask::TlvItem;

std::string itemsOf(const std::string& run) {
    std::vector<TlvItem> items;
    if (!readTlvChain(run.data(), run.size(), items))
        return "none";
    std::string out;
    char buf[64];
    for (const TlvItem& i : items) {
        std::snprintf(buf, sizeof buf, "%s%X@%zu[%zu,%zu)%s", out.empty() ? "" : " ", i.tag, i.at, i.value, i.end,
                      i.constructed ? "c" : "");
        out += buf;
    }
    return out;
}

TEST(TlvChain, ItemsOfAChain) {
    const struct {
        std::string run, items;
    } rows[] = {
        {"5A084000001234567899", "5A@0[4,20)"},
        {"9F02060000000100005A084000001234567899", "9F02@0[6,18) 5A@18[22,38)"},
        {"700A5A084000001234567899", "70@0[4,24)c 5A@4[8,24)"},
        {"9F1F81021234", "9F1F@0[8,12)"},         // a length in the long form
        {"9F1F81031234", "none"},                 // 81 03 announces three bytes, two follow
        {"DF8155021234", "DF8155@0[8,12)"},       // a tag of three bytes
        {"5A0840000012345678", "none"},           // the value runs past the end
        {"5A084000001234567899F", "none"},        // half a byte
        {"5A0G", "none"},                         // no hex
        {"70035A0840000012345678 99", "none"},    // an item past its template's end
    };
    for (const auto& r : rows)
        EXPECT_EQ(itemsOf(r.run), r.items) << r.run;
}

} // namespace
