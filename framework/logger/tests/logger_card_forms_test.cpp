// Card data in every form the generator writes reaches the library's log
// file masked, as a line, as a multi-line trace and as a dump of its bytes;
// ordinary numbers, options and binary frames reach it as they were.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "framework/base/GCardMask.h"
#include "framework/base/tests/CardDumpTexts.h"
#include "framework/config/AProperties.h"
#include "framework/logger/GLoggerSimple.h"
#include "framework/logger/tests/logger_file_test_util.h"
#include "testing/support/CardDataForms.h"

namespace {

using basalt::base::GRefPtr;
namespace forms = pvtest::cardforms;

class LogCardForms : public ::testing::Test {
protected:
    logtest::TempDir dir;
    std::string path = dir.at("forms.log");
    GRefPtr<basalt::logger::ALogger> logger;

    void SetUp() override {
        GRefPtr<basalt::utils::prop::AProperties> props = basalt::utils::prop::createProperties();
        props->setProperty("log.level", "debug");
        logger = GRefPtr<basalt::logger::ALogger>(new basalt::impl::simple::logger::GLoggerSimple(3, path.c_str()));
        logger->initInstance(props);
        next();  // the start banner
    }

    // What the file got since the last call: the texts of its lines, and
    // the bytes of the dump rows among them.
    struct Written {
        std::string texts, cells;
    };
    size_t seen = 0;
    Written next() {
        const std::string all = logtest::getFile(path);
        Written w;
        for (const std::string& line : logtest::crlfLines(all.substr(seen))) {
            const std::string text = logtest::textOf(line);
            w.texts += text + "\n";
            if (text.compare(0, 3, "RX:") == 0) {
                size_t at = 3;
                w.cells += carddumptexts::cellBytes(text, at);
            }
        }
        seen = all.size();
        return w;
    }
};

TEST_F(LogCardForms, EveryFormOfCardDataReachesTheFileMasked) {
    for (const forms::Form& f : forms::cardForms()) {
        const std::string line = "10:20:30.400 [Proto::answer]:" + f.text;
        logger->trace(3, "%s", line.c_str());
        logger->traceLines(3, "head\n%s\ntail", f.text.c_str());
        logger->dump("RX:", f.text.data(), static_cast<int>(f.text.size()), 0);
        const Written w = next();
        ASSERT_FALSE(w.texts.empty()) << f.what;
        EXPECT_EQ(forms::cardDataLeft(w.texts), "") << f.what << ": " << f.text << "\nwritten:\n" << w.texts;
        EXPECT_EQ(forms::cardDataLeft(w.cells), "") << f.what << " (dump): " << f.text << "\nwritten:\n" << w.texts;
    }
}

TEST_F(LogCardForms, OrdinaryNumbersAndBinaryFramesStayAsTheyAre) {
    for (const std::string& text : forms::controlTexts()) {
        logger->trace(3, "%s", text.c_str());
        logger->dump("RX:", text.data(), static_cast<int>(text.size()), 0);
        const Written w = next();
        EXPECT_EQ(w.texts.substr(0, w.texts.find('\n')), text);
        EXPECT_EQ(w.cells, text);
    }
    // A number beside a card in groups is none of its groups.
    for (const char* head : {"Amount=8040216 ", "MID=123456789012345 ", "TID=10000001 ", "at 20240307102030 "}) {
        const std::string text = std::string(head) + "4000 0012 3456 7899";
        EXPECT_EQ(basalt::base::maskCardData(text), std::string(head) + "4000 00** **** 7899");
    }
    // Frames of random bytes: no byte of them is read as a tag of card data.
    for (const std::string& frame : forms::randomFrames(20000, 20240307)) {
        std::string copy = frame;
        basalt::base::maskCardBytesInPlace(copy.data(), copy.size());
        ASSERT_EQ(forms::hexOf(copy, " "), forms::hexOf(frame, " "));
    }
}

}  // namespace
