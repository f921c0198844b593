// Settlement records, their total and the settlement report.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "framework/config/AProperties.h"
#include "prot/base/AReceipt.h"

using basalt::base::GRefPtr;
using prot::base::AReceipt;
using prot::base::StSettlRecord;
using namespace prot::base;

namespace {

// The test amounts are in hundredths: 10000 comes out as 00100.00 in a report line. dAmount and
// dTotal get the same value, so the first and last amount columns agree in the expected lines.
StSettlRecord record(int oper, double total, const char* pan = "411111******1111", const char* auth = "A1B2C3")
{
    StSettlRecord r;
    r.nOper = oper;
    r.sTid = "1234";
    r.sMid = "MERCH01";
    r.sDtTm = "15120930";
    r.sPan = pan;
    r.sAuthId = auth;
    r.dAmount = total;
    r.dTotal = total;
    return r;
}

// Splits at line feeds without keeping them. A closing line feed adds no empty entry, but an empty
// line inside does: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> imageLines(const std::string& img)
{
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < img.size()) {
        size_t lf = img.find('\n', pos);
        if (lf == std::string::npos)
            lf = img.size();
        out.push_back(img.substr(pos, lf - pos));
        pos = lf + 1;
    }
    return out;
}

// "ДАТА:" followed by dd/dd/dd-dd:dd:dd.
bool isDateLine(const std::string& line)
{
    const std::string head = "ДАТА:";
    const std::string shape = "dd/dd/dd-dd:dd:dd";
    if (line.size() != head.size() + shape.size() || line.compare(0, head.size(), head) != 0)
        return false;
    for (size_t i = 0; i < shape.size(); ++i) {
        // std::isdigit needs a value in the unsigned char range, and the bytes of Cyrillic text
        // can be negative as plain char.
        const unsigned char c = static_cast<unsigned char>(line[head.size() + i]);
        if (shape[i] == 'd' ? !std::isdigit(c) : c != static_cast<unsigned char>(shape[i]))
            return false;
    }
    return true;
}

class ReceiptSettl : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The log type is set before the receipt is made, so it is already in force when the
        // constructor runs.
        if (auto* props = basalt::utils::prop::getGlobalProperties())
            props->setProperty("log.type", "null");
        rec = GRefPtr<AReceipt>(new AReceipt());
        rec->setParam(F_CURR, "643");
    }
    GRefPtr<AReceipt> rec;
};

TEST_F(ReceiptSettl, TotalAndReport)
{
    EXPECT_TRUE(rec->addSettlRecord(record(1, 10000)));
    EXPECT_TRUE(rec->addSettlRecord(record(3, 2500)));
    // A four-character card number is printed as stars only, and an empty authorisation code as
    // six blanks, so the columns keep their width.
    EXPECT_TRUE(rec->addSettlRecord(record(5, 700, "1234", "")));
    // 10000 for operation 1 less 2500 for operation 3 is 7500. Operation 5 has a line in the
    // report but leaves the total alone.
    EXPECT_DOUBLE_EQ(rec->getLstSettlTotalAmount(nullptr), 7500.0);
    EXPECT_EQ(rec->getSettlTotalText(), "75.00");

    // The image starts with one line, to show that the report is appended and that the returned
    // text is the whole image.
    rec->setRecImage(nullptr, "STANDARD\n", false);
    const std::string img = rec->createReportSettl(nullptr);
    EXPECT_EQ(img, std::string(rec->getRecImage()));
    const std::vector<std::string> ls = imageLines(img);
    // The date line changes with the clock, so the list takes it from the result itself, and its
    // shape is checked apart from the rest.
    const std::vector<std::string> expected = {
        "STANDARD",
        std::string(37, '*'),
        ls.size() > 2 ? ls[2] : "",
        "ПРОЦЕССИНГ:ТЕЛВИРА(AO)",
        "КОД ТОЧКИ ОБСЛУЖ.:MERCH01",
        "КОД ТЕРМИНАЛА: 00001234",
        "ВАЛЮТА: РУБ",
        std::string(37, '='),
        "ДАТА/ВРЕМЯ  КАРТА  АВТОР.  СУММА",
        std::string(37, '='),
        "+/***1111/A1B2C3/00100.00/00000.00/00100.00",
        "-/***1111/A1B2C3/00025.00/00000.00/00025.00",
        "/******/      /00007.00/00000.00/00007.00",
        std::string(37, '*'),
        "ИТОГО: 75.00",
        std::string(37, '-'),
    };
    EXPECT_EQ(ls, expected);
    EXPECT_TRUE(isDateLine(ls[2])) << ls[2];
    EXPECT_EQ(img.back(), '\n');
}

TEST_F(ReceiptSettl, PurchaseLine)
{
    StSettlRecord r = record(1, 15000);
    rec->addSettlRecord(r);
    const std::string body = rec->createSettlRepBody(nullptr);
    EXPECT_NE(body.find("\n+/***1111/A1B2C3/00150.00/00000.00/00150.00\n"), std::string::npos);
}

TEST_F(ReceiptSettl, SignsOfEveryOperation)
{
    // Operations with neither sign still get a record line, but it starts at the slash and adds 0
    // to the total.
    struct Case {
        int oper;
        const char* sign;
        double total;
    } cases[] = {{1, "+", 100}, {37, "+", 100}, {2, "-", -100}, {3, "-", -100}, {16, "-", -100},
                 {22, "-", -100}, {23, "-", -100}, {4, "", 0}, {0, "", 0}};
    for (const Case& c : cases) {
        // A new receipt for each case keeps the totals from adding up across cases.
        GRefPtr<AReceipt> r(new AReceipt());
        r->addSettlRecord(record(c.oper, 100));
        EXPECT_DOUBLE_EQ(r->getLstSettlTotalAmount(nullptr), c.total) << c.oper;
        const std::vector<std::string> ls = imageLines(r->createSettlRepBody(nullptr));
        // With one record the body is a rule, the column titles, a rule, the record and a closing
        // rule. The assertion stops the test before ls[3] is read from a shorter list.
        ASSERT_EQ(ls.size(), 5u);
        EXPECT_EQ(ls[3], std::string(c.sign) + "/***1111/A1B2C3/00001.00/00000.00/00001.00") << c.oper;
    }
}

TEST_F(ReceiptSettl, NoRecords)
{
    EXPECT_DOUBLE_EQ(rec->getLstSettlTotalAmount(nullptr), 0.0);
    EXPECT_EQ(rec->getSettlTotalText(), "0.00");
    const std::string img = rec->createReportSettl(nullptr);
    EXPECT_NE(img.find("\nКОД ТОЧКИ ОБСЛУЖ.:\n"), std::string::npos);
    EXPECT_NE(img.find("\nКОД ТЕРМИНАЛА: 00000000\n"), std::string::npos);
    // With no records the rule under the column titles is followed at once by the closing rule.
    EXPECT_NE(img.find(std::string(37, '=') + "\n" + std::string(37, '*') + "\n"), std::string::npos);
    EXPECT_NE(img.find("\nИТОГО: 0.00\n"), std::string::npos);

    // Before any total the trailer shows an empty total.
    GRefPtr<AReceipt> fresh(new AReceipt());
    EXPECT_EQ(fresh->createSettlImageTrailer(nullptr), "ИТОГО: \n" + std::string(37, '-') + "\n");
}

TEST_F(ReceiptSettl, HeaderFollowsTheLastRecordAndReportsAppend)
{
    StSettlRecord a = record(1, 100);
    StSettlRecord b = record(1, 100, "123456", "AUTH");
    // Nine characters are longer than the eight the terminal number is padded to, and are expected
    // uncut.
    b.sTid = "123456789";
    b.sMid = "OTHER";
    rec->addSettlRecord(a);
    rec->addSettlRecord(b);
    EXPECT_EQ(rec->getSettlList().size(), 2u);
    const std::string header = rec->createSettlImageHeader(nullptr);
    EXPECT_NE(header.find("\nКОД ТЕРМИНАЛА: 123456789\n"), std::string::npos);
    EXPECT_NE(header.find("\nКОД ТОЧКИ ОБСЛУЖ.:OTHER\n"), std::string::npos);
    EXPECT_NE(rec->createSettlRepBody(nullptr).find("\n+/******/AUTH  /"), std::string::npos);

    rec->getLstSettlTotalAmount(nullptr);
    const std::string once = rec->createReportSettl(nullptr);
    const std::string twice = rec->createReportSettl(nullptr);
    // Sizes are compared, not texts: the second image holds both reports, whose date lines can
    // differ in content but not in length.
    EXPECT_EQ(twice.size(), 2 * once.size());
    // A clear keeps the records.
    rec->clearReceipt(nullptr);
    EXPECT_EQ(rec->getSettlList().size(), 2u);
}

} // namespace
