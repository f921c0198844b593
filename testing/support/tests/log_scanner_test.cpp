// The card-data scanner: what it finds in a text, how a finding is masked, and
// which files of a run directory it reads.
#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/support/LogScanner.h"

namespace {

using pvtest::CardDataFinding;
using pvtest::RunSecret;

struct Case {
    const char* name;
    std::string text;
    // "<line>:<what>:<masked>" of each finding, in order.
    std::vector<std::string> expected;
};

std::vector<RunSecret> secrets() {
    std::vector<RunSecret> s = pvtest::testCardSecrets();
    s.push_back({"password", "Pw-77x"});
    return s;
}

std::vector<std::string> describe(const std::vector<CardDataFinding>& found) {
    std::vector<std::string> out;
    for (const CardDataFinding& f : found)
        out.push_back(std::to_string(f.line) + ":" + f.what + ":" + f.masked);
    return out;
}

class FindCardData : public ::testing::TestWithParam<Case> {};

TEST_P(FindCardData, Finds) {
    EXPECT_EQ(describe(pvtest::findCardData(GetParam().text, secrets())), GetParam().expected);
}

const Case kCases[] = {
    {"Clean", "000001,00AB12,151226,10:00:00-001,DEBUG,sum=10000 rrn=000012345678\r\n", {}},
    {"MaskedNumber", "PAN=400000******7899\r\n", {}},
    {"FullNumber", "PAN=4000001234567899!\r\n", {"1:card number:400000******7899"}},
    {"OtherLuhnNumbers",
     "a 4111111111111111 b 2202201234567895 c 371449635398431 d 6011000990139424124\n",
     {"1:card number:411111******1111", "1:card number:220220******7895", "1:card number:371449*****8431",
      "1:card number:601100*********4124"}},
    {"NotLuhn", "id=4000001234567890 x\n", {}},
    // Luhn-valid, and a date and time as the peers write them.
    {"RandomHexIsNoCardNumber", "AUTH: 35806574A4111111111111111B1C\n", {}},
    {"PackedTrack2", "t2=4111111111111111D29122011234F\n", {"1:card number:411111******1111"}},
    {"DateTimeIsNoCardNumber", "t=20261215223029 t=20261215223029006\n", {}},
    {"TooShortOrLong", "a 400000123456 b 41111111111111110000\n", {}},
    {"TestNumberInsideLongerRun", "F=00400000123456789900\n", {"1:card number:400000******7899"}},
    {"LineNumbers", "one\ntwo\r\nthree 4000001234567899\n", {"3:card number:400000******7899"}},
    {"Track2", "T2=400000******7899=29122010000073190468\n",
     {"1:track 2 discretionary digits:00***********"}},
    {"Track2InClear", "T2=4000001234567899=29122010000073190468\n",
     {"1:card number:400000******7899", "1:track 2 discretionary digits:00***********"}},
    {"PinBlockEitherCase", "pb=5A3C9E71B2D4F086 PB=5a3c9e71b2d4f086\n",
     {"1:PIN block:5A**************", "1:PIN block:5a**************"}},
    {"NumberAsHexDump", "0000: 34 30 ... 343030303030313233343536373839390D\n",
     {"1:card number (hex):34******************************"}},
    {"PinBlockAsHexOfText", "body=3541334339453731423244344630383600\n",
     {"1:PIN block (hex):35******************************"}},
    {"Password", "pwd=Pw-77x; PW-77X\n", {"1:password:P*****"}},
};

INSTANTIATE_TEST_SUITE_P(Table, FindCardData, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

class ScanRunFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/pv_scan_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    void put(const std::string& name, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(dir + "/" + name).parent_path());
        std::ofstream(dir + "/" + name, std::ios::binary) << text;
    }
    std::string dir;
};

TEST_F(ScanRunFiles, CleanRunPasses) {
    put("payvantor.log", "PAN=400000******7899\r\n");
    put("stan.dat", "15,12,2026-10:00:00[000000001]\n");
    pvtest::scanRunFiles(dir);
}

TEST_F(ScanRunFiles, FailureNamesFileLineAndMaskedMatch) {
    put("payvantor.log", "start\r\nPAN=4000001234567899\r\n");
    EXPECT_NONFATAL_FAILURE(pvtest::scanRunFiles(dir), "payvantor.log:2: card number 400000******7899");
}

TEST_F(ScanRunFiles, ReadsSubdirectoriesAndRecordFiles) {
    put("logs/tamso1215.log", "track=29122010000073190468\n");
    EXPECT_NONFATAL_FAILURE(pvtest::scanRunFiles(dir), "logs/tamso1215.log:1: track 2 discretionary digits");
    put("logs/tamso1215.log", "");
    put("trans.dat", "x;5A3C9E71B2D4F086\r\n");
    EXPECT_NONFATAL_FAILURE(pvtest::scanRunFiles(dir), "trans.dat:1: PIN block");
}

TEST_F(ScanRunFiles, AnswerFilesAndLinksAreNotRead) {
    // The caller's answer files carry what the pin pad printed; a link may
    // point anywhere outside the run.
    for (const char* name : {"aresult.txt", "arecimg.txt", "arecpar.txt"})
        put(name, "CARD 4000001234567899\n");
    const std::string outside = dir + ".outside";
    std::ofstream(outside, std::ios::binary) << "CARD 4000001234567899\n";
    std::filesystem::create_symlink(outside, dir + "/link.log");
    pvtest::scanRunFiles(dir);
    std::filesystem::remove(outside);
}

TEST_F(ScanRunFiles, ConfiguredPasswordIsPassedIn) {
    put("tillbridge.log", "pwd=S3cr3t!\n");
    pvtest::scanRunFiles(dir);
    EXPECT_NONFATAL_FAILURE(pvtest::scanRunFiles(dir, {{"password", "S3cr3t!"}}), "tillbridge.log:1: password S******");
}

TEST_F(ScanRunFiles, MissingDirectoryFails) {
    EXPECT_NONFATAL_FAILURE(pvtest::scanRunFiles(dir + "/none"), "cannot be read");
}

}  // namespace
