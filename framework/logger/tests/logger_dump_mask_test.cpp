// Every dump of the logger shows outside bytes masked in both of its columns:
// texts and bytes with card data in every form, at every offset against the
// rows of sixteen bytes, read back from the rows as the program wrote them
// (the cells as bytes, the character column, the lines) and scanned.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/base/tests/CardDumpTexts.h"
#include "framework/logger/ILogger.h"
#include "testing/support/CaptureLogger.h"
#include "testing/support/LogScanner.h"

namespace {

using basalt::base::GRefPtr;

struct DumpKind {
    const char* name;
    std::function<void(basalt::logger::ALogger&, const std::string&)> call;
};

std::vector<DumpKind> everyDump() {
    auto n = [](const std::string& s) { return static_cast<int>(s.size()); };
    return {
        {"dump", [n](auto& l, const std::string& s) { l.dump("RX:", s.data(), n(s), 0); }},
        {"dumpLevel", [n](auto& l, const std::string& s) { l.dumpLevel(3, "RX:", s.data(), n(s), 0); }},
        {"dumpCArray", [n](auto& l, const std::string& s) { l.dumpCArray("RX:", s.data(), n(s), 0); }},
        {"dumpCArrayLevel", [n](auto& l, const std::string& s) { l.dumpCArrayLevel(3, "RX:", s.data(), n(s), 0); }},
        {"dumpMasked", [n](auto& l, const std::string& s) { l.dumpMasked("RX:", s.data(), n(s), 0); }},
        {"dumpMaskedLevel", [n](auto& l, const std::string& s) { l.dumpMaskedLevel(3, "RX:", s.data(), n(s), 0); }},
        {"dumpText", [n](auto& l, const std::string& s) { l.dumpText(3, "RX:", s.data(), n(s), 0); }},
        {"dumpLine", [n](auto& l, const std::string& s) { l.dumpLine(3, "RX:", s.data(), n(s), 0); }},
        {"dumpMaskedRange -1", [n](auto& l, const std::string& s) {
             l.dumpMaskedRange(3, "RX:", s.data(), n(s), " end", -1, -1);
         }},
        {"dumpMaskedRange 20/10", [n](auto& l, const std::string& s) {
             l.dumpMaskedRange(3, "RX:", s.data(), n(s), nullptr, 20, 10);
         }},
    };
}

// A dump's rows read back: the bytes of the cells, the character columns
// and the lines, each joined across the rows.
struct Columns {
    std::string cells, chars, lines;
};

Columns columnsOf(const std::vector<std::string>& rows) {
    Columns c;
    for (const std::string& row : rows) {
        c.lines += row + "\n";
        size_t at = row.compare(0, 3, "RX:") == 0 ? 3 : 0;
        c.cells += carddumptexts::cellBytes(row, at);
        while (at < row.size() && row[at] == ' ')
            ++at;
        if (row.compare(at, 2, "//") == 0)
            at += 3;
        else if (row.compare(at, 1, ":") == 0)
            at += 2;
        else
            continue;
        c.chars += row.substr(at, 16);
    }
    return c;
}

TEST(LoggerDumpMask, EveryDumpShowsCardDataMaskedInBothColumns) {
    GRefPtr<pvtest::CaptureLogger> log = pvtest::makeCaptureLogger();
    const std::vector<pvtest::RunSecret> secrets = pvtest::testCardSecrets();
    for (const DumpKind& kind : everyDump()) {
        for (const std::string& text : carddumptexts::dumpTexts()) {
            for (size_t lead = 0; lead <= 16; ++lead) {
                const std::string bytes = std::string(lead, '|') + text;
                log->impl()->clear();
                kind.call(*log, bytes);
                const Columns c = columnsOf(log->texts());
                ASSERT_FALSE(c.lines.empty()) << kind.name;
                for (const std::string* view : {&c.cells, &c.chars, &c.lines}) {
                    const auto found = pvtest::findCardData(*view, secrets);
                    EXPECT_TRUE(found.empty()) << kind.name << " lead " << lead << ": " << found.front().what << " "
                                               << found.front().masked << " in\n" << c.lines;
                }
            }
        }
    }
}

// The masked dumps as they were: a text without card data is shown as it
// stands, every byte of it, and the head and tail a caller gives still hide
// the middle.
TEST(LoggerDumpMask, BytesWithoutCardDataAreShownAsTheyStand) {
    GRefPtr<pvtest::CaptureLogger> log = pvtest::makeCaptureLogger();
    const std::string text = "Amount=100 RRN=123456789012 RC=00 <Status>OK</Status>";
    log->dumpMaskedRange(3, "RX:", text.data(), static_cast<int>(text.size()), nullptr, -1, -1);
    EXPECT_EQ(columnsOf(log->texts()).cells, text);
    log->impl()->clear();
    log->dumpLine(3, "RX:", text.data(), static_cast<int>(text.size()), 0);
    EXPECT_EQ(columnsOf(log->texts()).cells, text);
    log->impl()->clear();
    log->dumpMaskedRange(3, "RX:", text.data(), static_cast<int>(text.size()), nullptr, 20, 10);
    const std::string shown = columnsOf(log->texts()).cells;
    EXPECT_EQ(shown, text.substr(0, 20) + std::string(text.size() - 30, '*') + text.substr(text.size() - 10));
}

} // namespace
