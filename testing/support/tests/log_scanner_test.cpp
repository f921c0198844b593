// The card-data scanner: what it finds in a text, how a finding is masked, and
// which files of a run directory it reads.
#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <stdlib.h>
#include <stdio.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/support/LogScanner.h"
#include "testing/support/TempFiles.h"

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

// The bytes as the Tamso log dumps them: rows of sixteen cells "%02X ", the
// cells' characters after them (a '.' for a control byte), each row a line
// with its stamp and level; 'between' goes after the first row (a line of
// another thread).
std::string tamsoDump(const std::string& bytes, const std::string& between = "") {
    std::string out;
    for (size_t off = 0; off < bytes.size(); off += 16) {
        const std::string row = bytes.substr(off, 16);
        std::string line = "10:20:30.400 [L05] ";
        char cell[4];
        for (unsigned char c : row) {
            std::snprintf(cell, sizeof cell, "%02X ", c);
            line += cell;
        }
        line.append(3 * (16 - row.size()) + 3, ' ');
        for (unsigned char c : row)
            line += c >= 0x20 ? static_cast<char>(c) : '.';
        out += line + "\r\n";
        if (off == 0)
            out += between;
    }
    return out;
}

// A random GUID and a random hex word as a dump cuts them: a row of the
// GUID reads "-4886-8104-88203" (Luhn-valid digits in groups), a row of the
// hex word "9358065744112733" (a Luhn-valid run); neither is a number of the
// data as it was written.
const std::string kGuidLine = std::string(15, ' ') + "<ID>B00A234B-654F-4886-8104-88203C5D1E2F</ID>\r\n";
const std::string kHexWordLine = std::string(10, ' ') + "<AUTH>9358065744112733A3C2</AUTH>\r\n";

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
    {"PackedTrack2", "t2=4111111111111111D29122011234F\n",
     {"1:card number:411111******1111", "1:track 2 data:D2**********"}},
    {"PackedTrack2BehindAMaskedNumber", "\"emv57\":\"411111******1111D29122011234F\"\n", {"1:track 2 data:D2**********"}},
    {"PackedTrack2Masked", "emv57=411111******1111D***********F\n", {}},
    {"PackedTrack2InRandomHex", "key=0A4111111111111111D29122011234E1\n", {}},
    {"Track1", "%B411111******1111^SMITH/J^29122011234?\n", {"1:track 1 data:^S******************"}},
    {"Track1Masked", "%B411111******1111^*******^***********?\n", {}},
    {"DateTimeIsNoCardNumber", "t=20261215223029 t=20261215223029006\n", {}},
    {"TooShortOrLong", "a 400000123456 b 41111111111111110000\n", {}},
    {"TestNumberInsideLongerRun", "F=00400000123456789900\n", {"1:card number:400000******7899"}},
    {"LineNumbers", "one\ntwo\r\nthree 4000001234567899\n", {"3:card number:400000******7899"}},
    {"Track2", "T2=400000******7899=29122010000073190468\n",
     {"1:track 2 data:=2*******************", "1:track 2 discretionary digits:00***********"}},
    {"Track2InClear", "T2=4000001234567899=29122010000073190468\n",
     {"1:card number:400000******7899", "1:track 2 data:=2*******************",
      "1:track 2 discretionary digits:00***********"}},
    {"Track2Masked", "T2=400000******7899=********************\n", {}},
    // Two cards where their data meet, masked as if the second number were
    // the first one's track data: the second card's data behind its starred
    // number is still in clear.
    {"Track1BehindAWhollyStarredNumber",
     "%B400000******7899^*******************^CARDHOLDER/TEST^25122010000073190468?\n",
     {"1:track 1 data:^C***********************************", "1:track 2 discretionary digits:00***********"}},
    {"Track2BehindAWhollyStarredNumber", "x=400000******7899=****************=25122010000073190468\n",
     {"1:track 2 data:=2*******************", "1:track 2 discretionary digits:00***********"}},
    {"PackedTrack2BehindAWhollyStarredNumber", "x=400000******7899D****************D29122011234\n",
     {"1:track 2 data:D2**********"}},
    // A name ends before a "%B" and a digit (the next track 1); another "%"
    // is a letter of it.
    {"Track1NameEndsBeforeTheNextTrack", "%B400000******7899^ %B555555******4444^****^****?\n", {}},
    {"PercentInTrack1Name", "%B400000******7899^SMITH%JOHN^29122011234?\n",
     {"1:track 1 data:^S*********************"}},
    // Packed track 2 follows a card number: none after digits failing the
    // Luhn check.
    {"PackedTrack2AfterANumberFailingLuhn", "7442085754542D965436161677394567054097569F\n", {}},
    {"NumberInGroups", "card 4532 0151 2345 6789 ok 4111-1111-1111-1111\n",
     {"1:card number:4532 0*********6789", "1:card number:4111-1*********1111"}},
    {"GuidHoldsNoNumberInGroups", "<ID>00000000-1111-2222-3333-444444444444</ID>\n", {}},
    {"GuidOfHexHoldsNoNumberInGroups", "<ID>2BEC9C5E-4111-1111-1111-1111A4CEFC88</ID>\n", {}},
    {"HexWordHoldsNoNumberInGroups", "<ID>B411111111111-1111E9-AC58-DB1263932D96</ID>\n", {}},
    {"NumberInGroupsMasked", "card 4532 01** **** 6789 4111-11**-****-1111 cells 31 32 33 34 35 36 37 34\n", {}},
    {"TwoTracksMasked", "%B400000******7899^ %B555555******4444^***************^********************? "
                        "x=400000******7899=555555******4444=******************** t=****************\n",
     {}},
    {"PinBlockEitherCase", "pb=5A3C9E71B2D4F086 PB=5a3c9e71b2d4f086\n",
     {"1:PIN block:5A**************", "1:PIN block:5a**************"}},
    {"NumberAsHexOfText", "0000: 34 30 ... 343030303030313233343536373839390D\n",
     {"1:card number (hex):400000******7899"}},
    {"PinBlockAsHexOfText", "body=3541334339453731423244344630383600\n", {"1:PIN block (hex):5A**************"}},
    {"HexOfTextAtTheOtherAlignment", "x=A34303030303031323334353637383939\n", {"1:card number (hex):400000******7899"}},
    // What the logger's dumps write: byte cells, the rows of one dump joined.
    {"PinBlockDumpedByteByByte", "PB: 5A 3C 9E 71 B2 D4 F0 86 : Z<.q....\n", {"1:PIN block (hex):5A**************"}},
    {"PackedTrackInArrayCells", "0x57,0x13,0x40,0x00,0x00,0x12,0x34,0x56,0x78,0x99,0xD2,0x91,0x22,0x01,0x00,0x00,"
                                "0x07,0x31,0x90,0x46,0x8F // W.@..\n",
     {"1:card number (hex):400000******7899", "1:track 2 discretionary digits (hex):00***********"}},
    {"NumberAcrossDumpRows",
     "t\n000019,007D39,161226,02:18:00-204,-info,RX->02,30,31,32,20,34,30,30,30,30,30,31,32,33,34,35, : .012 40000012345\n"
     "000020,007D39,161226,02:18:00-205,-info,RX->36,37,38,39,39,03,                                : 67899.\n",
     {"2:card number (hex):400000******7899"}},
    {"PinBlockAcrossDumpRows",
     "000022,007D39,161226,02:18:00-204,-info,RQ:2A,2A,2A,2A,2A,2A,20,35,41,33,43,39,45,37,31,42, : ****** 5A3C9E71B\n"
     "000023,007D39,161226,02:18:00-204,-info,RQ:32,44,34,46,30,38,36,                    : 2D4F086\n",
     {"1:PIN block (hex):5A**************"}},
    // The Tamso log's dumps: a row's characters are read with the rest of
    // the dump, as the program wrote them, not alone; a number across rows
    // is found, also with a line of another thread between two rows.
    {"GuidCutByTheRowsOfADump", tamsoDump(kGuidLine), {}},
    {"HexWordCutByTheRowsOfADump", tamsoDump(kHexWordLine), {}},
    {"GuidAndHexWordWithALineBetweenTheRows", tamsoDump(kGuidLine + kHexWordLine, "10:20:30.401 [L02] wait\r\n"),
     {}},
    {"NumberAcrossTheRowsOfATamsoDump", tamsoDump("<PAN>4111111111111111</PAN>\r\n"),
     {"1:card number (hex):411111******1111"}},
    {"NumberAcrossRowsWithALineBetween",
     tamsoDump("<PAN>4111111111111111</PAN>\r\n", "10:20:30.401 [L02] wait 5555 5555 5555 4444\r\n"),
     {"1:card number (hex):411111******1111", "2:card number:5555 5*********4444"}},
    {"ZeroBytesAreNoCardNumber", "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 : ................\n", {}},
    {"Base64", "f70=NDAwMDAwMTIzNDU2Nzg5OT0yOTEyMjAxMDAwMDA3MzE5MDQ2OA==\n",
     {"1:card number (Base64):400000******7899", "1:track 2 data (Base64):=2*******************",
      "1:track 2 discretionary digits (Base64):00***********"}},
    {"HexInsideBase64", "data=cGI9NUEzQzlFNzFCMkQ0RjA4Ng==\n", {"1:PIN block (Base64):5A**************"}},
    {"WordsAreNoBase64", "EmvSessBase::setAuthResult(),exit ProtIngNIpp320DoCmdSetTags\n", {}},
    {"Password", "pwd=Pw-77x; PW-77X\n", {"1:password:P*****"}},
};

INSTANTIATE_TEST_SUITE_P(Table, FindCardData, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

class ScanRunFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = pvtest::tempBase() + "/pv_scan_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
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
