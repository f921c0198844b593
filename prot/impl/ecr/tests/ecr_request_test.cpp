// The request object: operation names, amount texts, setter rules, composing
// a request, the password-dialog parameters and the masked trace.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "framework/config/AProperties.h"
#include "prot/impl/ecr/EcrDataRequest.h"
#include "prot/impl/ecr/simple/EcrDataRequest15.h"
#include "prot/impl/ecr/simple/EcrDataRequest16.h"
#include "prot/impl/ecr/simple/EcrDataRequest17.h"
#include "prot/impl/ecr/simple/EcrDataRequestFull.h"
#include "prot/impl/ecr/simple/EcrDataRequestSimple.h"
#include "prot/impl/ecr/tests/EcrTestSupport.h"
#include "testing/support/CaptureLogger.h"

using basalt::base::GRefPtr;
using ecrtest::EcrTest;
using ecrtest::hex;
using prot::impl::ecr::EcrDataRequest;
using prot::impl::ecr::formatDlgParams;
using prot::impl::ecr::getEcrOperName;
using namespace prot::impl::ecr::simple;

namespace {

using Request15 = GRefPtr<EcrDataRequest15>;

// Every call hands out a fresh request, so values set through one pointer never show up in
// another; tests that need untouched initial values rely on this.
Request15 make15() {
    return Request15(new EcrDataRequest15());
}

} // namespace

TEST_F(EcrTest, OperationNames) {
    struct Case {
        int code;
        const char* name;
    };
    // Trailing blanks are part of the expected names: code 0 gives "Not Def" padded with blanks,
    // while 8 and 100 give it bare. Codes 43 and 63 have no name of their own here, although other
    // tests compose requests with them.
    const Case cases[] = {
        {1, "ОПЛАТА      "},      {77, "1С GET_INFO"},      {8, "Not Def"},
        {100, "Not Def"},         {0, "Not Def     "},      {21, "ЭХОТЕСТ(ХОСТ)"},
        {60, "OTM.ПО RRN(N)"},    {61, "OP 61"},            {76, "СТАТУС ВОЗВР.СБП."},
        {43, "Not Def"},          {63, "Not Def"},          {13, "СВЕРКА(F28) "},
    };
    // Wrapping both sides in std::string compares contents, not pointers; the hex dump shows the
    // bytes when a console cannot display the Cyrillic text.
    for (const Case& c : cases) {
        EXPECT_EQ(std::string(getEcrOperName(c.code)), std::string(c.name))
            << c.code << " " << hex(getEcrOperName(c.code));
    }
    // Twelve bytes are six letters plus six blanks, which holds only with one byte per letter.
    // Saved as UTF-8, the same text would take 18 bytes, so the encoding of the source matters.
    EXPECT_EQ(std::strlen(getEcrOperName(1)), 12u);
    // "1С": the second letter is the Cyrillic one (0xD1 in cp1251).
    EXPECT_EQ(static_cast<unsigned char>(getEcrOperName(77)[1]), 0xD1);
    // "OTM" is Latin.
    EXPECT_EQ(getEcrOperName(59)[0], 'O');
}

TEST_F(EcrTest, AmountTexts) {
    struct Case {
        const char* amount;
        int digits;
        const char* text;
    };
    // The number is the count of digits after the point. "98765" with 2 gives 987.65; leading
    // zeros go, so "000100" becomes 1.00; a short amount is filled from the left, so "5" becomes
    // 0.05. With 0 digits there is no point, and an empty amount reads as "0".
    const Case cases[] = {
        {"98765", 2, "987.65"}, {"0000098765", 2, "987.65"}, {"5", 2, "0.05"},   {"", 2, "0.00"},
        {"000", 2, "0.00"},     {"000100", 2, "1.00"},       {"98765", 0, "98765"}, {"", 0, "0"},
        {"12", 3, "0.012"},     {"123456", 3, "123.456"},
    };
    // One object serves all rows, so each setAmount must fully replace the amount of the row
    // before.
    Request15 r = make15();
    for (const Case& c : cases) {
        r->setAmount(c.amount);
        EXPECT_EQ(r->getAmountStr(c.digits), c.text) << c.amount << "/" << c.digits;
    }
    // No currency is set on this request: the name comes from the initial code 643. The protocol
    // 16 request below is built with 840 and gets USD instead.
    r->setAmount("10050");
    EXPECT_EQ(r->getAmountWithCurrency(), "100.50 РУБ") << hex(r->getAmountWithCurrency());
    GRefPtr<EcrDataRequest16> usd(new EcrDataRequest16(5, 1, 25, "840", "10050"));
    EXPECT_EQ(usd->getAmountWithCurrency(), "100.50 USD");
}

TEST_F(EcrTest, SetterRules) {
    Request15 r = make15();
    // The setters checked here return the text held after the call, which is not necessarily the
    // text passed in.
    EXPECT_EQ(r->setCurrency("6430"), "643");
    EXPECT_EQ(r->getCurrency(), "643");
    EXPECT_EQ(r->setCondCode("00"), "00");
    // A three-character condition code is refused: the call returns the earlier "00" and the
    // record keeps it.
    EXPECT_EQ(r->setCondCode("789"), "00");
    EXPECT_EQ(r->getCondCode(), "00");
    // A null pointer is accepted and reads as an empty text.
    EXPECT_EQ(r->setTrack2(nullptr), "");
    EXPECT_EQ(r->setRrn("805566778899"), "805566778899");
    r->setReqEcrId(7);
    r->setReceiptId(42);
    // The text forms are filled with zeros to a fixed width, three characters for the ECR number
    // and twelve for the receipt, so 7 gives "007".
    EXPECT_EQ(r->getReqEcrIdStr(), "007");
    EXPECT_EQ(r->getReceiptIdStr(), "000000000042");
    r->setReqType(1);
    EXPECT_EQ(r->getReqTypeName(), "ОПЛАТА      ");

    // Initial values of the record.
    Request15 fresh = make15();
    // Only sAmount starts out empty; the original amount and the EC amount start as "0", so a test
    // for emptiness does not treat the three alike.
    const prot::impl::ecr::StEcrReqData& d = fresh->getRequestData();
    EXPECT_EQ(d.sOrigAmount, "0");
    EXPECT_EQ(d.sEcAmount, "0");
    EXPECT_EQ(d.sCurrency, "643");
    EXPECT_EQ(d.sAmount, "");
    EXPECT_FALSE(d.bManualEntry);
}

TEST_F(EcrTest, SetRequestStoresTextsByOperationGroup) {
    Request15 r = make15();
    // The arguments are ECR number, operation, receipt and amount, followed by texts whose meaning
    // depends on the operation. For operation 2 the second text is the RRN.
    ASSERT_TRUE(r->setRequest(3, 2, 9, "1000", "", "805566778899"));
    EXPECT_EQ(r->getRrn(), "805566778899");
    EXPECT_EQ(r->getTrack2(), "");
    EXPECT_EQ(r->getAmount(), "1000");
    EXPECT_EQ(r->getReqEcrId(), 3);
    EXPECT_EQ(r->getReceiptId(), 9);

    Request15 j = make15();
    // Operation 6 takes none of these texts: even the amount stays empty, though a value was
    // passed.
    j->setRequest(3, 6, 9, "1000", "T", "P", "X");
    EXPECT_EQ(j->getAmount(), "");
    EXPECT_EQ(j->getTrack2(), "");
    EXPECT_EQ(j->getPinBlock(), "");
    EXPECT_EQ(j->getRrn(), "");

    Request15 p = make15();
    // Operation 63 reads the same two positions as track 2 and PIN block, where operation 2 has
    // its RRN in the second.
    p->setRequest(1, 63, 1, "5", "T=1", "PIN");
    EXPECT_EQ(p->getTrack2(), "T=1");
    EXPECT_EQ(p->getPinBlock(), "PIN");

    Request15 ec = make15();
    // For operation 74 the texts are RRN, EC amount and basket ID. The composed line uses another
    // order: the EC amount 200 comes before the RRN, and the basket ID 77 ends it.
    ec->setRequest(1, 74, 1, "500", "805566778899", "200", "77");
    EXPECT_EQ(ec->getRrn(), "805566778899");
    EXPECT_EQ(ec->getEcAmount(), "200");
    EXPECT_EQ(ec->getEcBasketID(), "77");
    EXPECT_EQ(ec->getRequestString(), "1 74 500 1 200 805566778899 77");

    Request15 dlg = make15();
    // Operation 43 keeps the text as given without parsing it, so the separate dialog fields, such
    // as the title, stay empty.
    dlg->setRequest(1, 43, 1, "0", "[not read here]");
    EXPECT_EQ(dlg->getDlgParams(), "[not read here]");
    EXPECT_EQ(dlg->getRequestData().dlgParams.m_sPwdTitle, "");
}

TEST_F(EcrTest, DialogParametersParse) {
    pvtest::CaptureLogger log;
    Request15 r = make15();
    // The text has six fields: a quoted title, four numbers and a quoted salt. The numbers are
    // kept as strings.
    const char* good = "\"ВВОД ПИН\" 1 2 4 8 \"A1B2\"";
    ASSERT_TRUE(r->parseDlgParams(good, &log));
    // This is a reference into the live record, so the checks after each later call see the
    // current values, not a copy taken here.
    const prot::impl::ecr::StEcrDlgParams& p = r->getRequestData().dlgParams;
    EXPECT_EQ(p.m_sPwdTitle, "ВВОД ПИН");
    EXPECT_EQ(p.m_sPwdFormat, "1");
    EXPECT_EQ(p.m_sHashAlgorithm, "2");
    EXPECT_EQ(p.m_sPwdLenMin, "4");
    EXPECT_EQ(p.m_sPwdLenMax, "8");
    EXPECT_EQ(p.m_sSalt1, "A1B2");
    EXPECT_EQ(r->getDlgParams(), "") << "parseDlgParams alone stores no text";

    struct Bad {
        const char* text;
        const char* line;
    };
    // The ID in the message is the zero-based index of the first field that does not read: "x" in
    // third place gives 2, a missing salt gives 5. An empty title and an unquoted one both fail as
    // field 0.
    const Bad bad[] = {
        {"\"\" 1 2 4 8 \"A1B2\"", "Error! Dialog params ID=0"},
        {"\"T\" 1 x 4 8 \"A1B2\"", "Error! Dialog params ID=2"},
        {"\"T\" 1 2 4 8", "Error! Dialog params ID=5"},
        {"T 1 2 4 8 \"S\"", "Error! Dialog params ID=0"},
    };
    for (const Bad& b : bad) {
        // Clearing per row makes sure the expected message comes from this text and not from an
        // earlier one.
        log.clear();
        EXPECT_FALSE(r->parseDlgParams(b.text, &log)) << b.text;
        EXPECT_TRUE(log.contains(b.line)) << b.text << "\n" << log.joined();
        // A failed parse changes nothing, not even the fields before the bad one: in the second
        // row the title "T" reads well, yet the old title stays.
        EXPECT_EQ(p.m_sPwdTitle, "ВВОД ПИН") << "old values kept";
        EXPECT_EQ(p.m_sSalt1, "A1B2");
    }
    log.clear();
    EXPECT_FALSE(r->parseDlgParams("", &log));
    EXPECT_TRUE(log.texts().empty()) << "an empty text fails silently";

    // setDlgParams stores the text only when it reads.
    EXPECT_EQ(r->setDlgParams("\"T\" 1 2 4 8 \"S\"", nullptr), "\"T\" 1 2 4 8 \"S\"");
    // The refused text is not returned; the caller gets the one still held from the call before. A
    // null logger is allowed in both cases.
    EXPECT_EQ(r->setDlgParams("\"T\" 1 x 4 8 \"S\"", nullptr), "\"T\" 1 2 4 8 \"S\"");
    EXPECT_EQ(p.m_sPwdTitle, "T");
}

TEST_F(EcrTest, DialogParametersFormat) {
    // A null title and a null salt are replaced by defaults, and the whole text is put in square
    // brackets.
    EXPECT_EQ(formatDlgParams(nullptr, 1, 2, 4, 8, nullptr), "[\"ВВОД ПАРОЛЯ:\" 1 2 4 8 \"5E3B9D07C1A48F62\"]");
    EXPECT_EQ(formatDlgParams("PIN", 0, 1, 4, 6, "AB"), "[\"PIN\" 0 1 4 6 \"AB\"]");
    // Length is limited: a title or salt of 64 characters is not cut but replaced by the default,
    // while the title of 63 below is still used whole.
    const std::string longText(64, 'x');
    EXPECT_EQ(formatDlgParams(longText.c_str(), 1, 2, 4, 8, longText.c_str()),
              "[\"ВВОД ПАРОЛЯ:\" 1 2 4 8 \"5E3B9D07C1A48F62\"]");
    const std::string text63(63, 'y');
    EXPECT_EQ(formatDlgParams(text63.c_str(), 1, 2, 4, 8, "S"), "[\"" + text63 + "\" 1 2 4 8 \"S\"]");

    // The default salt is a setting.
    basalt::utils::prop::getGlobalProperties()->setProperty("ui.dlg.password.salt", "0011223344556677");
    // The setting is looked up at the time of the call, so this check has to follow those above,
    // which expect the other default salt.
    EXPECT_EQ(formatDlgParams("T", 1, 2, 4, 8, nullptr), "[\"T\" 1 2 4 8 \"0011223344556677\"]");

    // What formatDlgParams writes, protocol 15 reads back.
    const std::string text = formatDlgParams(nullptr, 1, 2, 4, 8, "S1");
    Request15 r = make15();
    // The parser takes the text without its brackets. Starting at 1 and taking size minus 2
    // characters drops exactly the first and the last one.
    ASSERT_TRUE(r->parseDlgParams(text.substr(1, text.size() - 2).c_str(), nullptr));
    EXPECT_EQ(r->getRequestData().dlgParams.m_sPwdTitle, "ВВОД ПАРОЛЯ:");
    EXPECT_EQ(r->getRequestData().dlgParams.m_sSalt1, "S1");
}

TEST_F(EcrTest, InterfaceLookupAndClassNames) {
    struct Case {
        GRefPtr<EcrDataRequest> request;
        const char* name;
        // False when getInterface does not find the object under its own class name, as for
        // EcrDataRequestFull, although getClassName still returns that name.
        bool ownName;
    };
    // The order matters: the checks after the loop pick rows by index.
    const Case cases[] = {
        {GRefPtr<EcrDataRequest>(new EcrDataRequestSimple(1)), "EcrDataRequestSimple", true},
        {GRefPtr<EcrDataRequest>(new EcrDataRequestFull()), "EcrDataRequestFull", false},
        {GRefPtr<EcrDataRequest>(new EcrDataRequest15()), "EcrDataRequest15", true},
        {GRefPtr<EcrDataRequest>(new EcrDataRequest16()), "EcrDataRequest16", true},
        {GRefPtr<EcrDataRequest>(new EcrDataRequest17()), "EcrDataRequest17", true},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.request->getClassName(), c.name);
        EXPECT_EQ(c.request->getInterface(c.name) != nullptr, c.ownName) << c.name;
        for (const char* base : {"EcrDataRequest", "AEcrData", "APrData"}) {
            EXPECT_NE(c.request->getInterface(base), nullptr) << c.name << " " << base;
        }
        EXPECT_EQ(c.request->getInterface("EcrDataAnswer"), nullptr);
        EXPECT_EQ(c.request->getInterface(nullptr), nullptr);
        // createEmpty must yield an object of the same concrete class, even though it is called
        // through the base pointer.
        GRefPtr<EcrDataRequest> empty = c.request->createEmpty();
        ASSERT_FALSE(empty.isNull());
        EXPECT_STREQ(empty->getClassName(), c.name);
        EXPECT_TRUE(c.request->createAux().isNull());
        EXPECT_EQ(c.request->toString(), "");
        EXPECT_EQ(c.request->getCurrIndex(), 2);
    }
    // An empty copy is not entirely blank: the simple request passes on the ECR number 1 it was
    // built with.
    EXPECT_EQ(cases[0].request->createEmpty()->getReqEcrId(), 1);
    EXPECT_EQ(cases[0].request->getProtId(), 11);
    EXPECT_EQ(cases[1].request->getProtId(), 12);
    EXPECT_EQ(cases[4].request->getProtId(), 17);
    // Not every class supports every way of filling: the simple request refuses setFields, and
    // protocol 15 refuses setFieldsCd.
    EXPECT_FALSE(cases[0].request->setFields(1, 1, 1, "643", "1", "", "", ""));
    EXPECT_FALSE(cases[2].request->setFieldsCd(1, 1, 1, "643", "1", "C", "", "", ""));
}

// The trace never shows a track 2 or a PIN block in clear.
TEST_F(EcrTest, TraceMasksCardData) {
    const std::string pan = "4111111111111111";
    const std::string track = pan + "=2512201123456789";
    const std::string pin = "9F3A5C7E1B2D4F60";
    pvtest::CaptureLogger log;
    GRefPtr<EcrDataRequest16> r(new EcrDataRequest16());
    // Protocol 16 order: ECR number, operation, amount, receipt, currency, track 2, PIN block.
    const std::string line = "5 1 10000 25 643 " + track + " " + pin;
    ASSERT_TRUE(r->parse(line.c_str(), static_cast<int>(line.size()), &log));
    // The record must hold the clear values, otherwise their absence from the log below would
    // prove nothing.
    ASSERT_EQ(r->getTrack2(), track);
    ASSERT_EQ(r->getPinBlock(), pin);
    // Traced both before and after buildRequest, since the composed request line is a further
    // place where card data could appear.
    r->trace(&log);
    r->buildRequest();
    r->trace(&log);
    // The log was never cleared, so these searches cover the lines written by parse as well as
    // both traces.
    const std::string all = log.joined();
    EXPECT_EQ(all.find(pan), std::string::npos) << all;
    EXPECT_EQ(all.find("2512201123456789"), std::string::npos) << all;
    EXPECT_EQ(all.find(pin), std::string::npos) << all;
    EXPECT_NE(all.find("Req string=5 1 10000 25 643 "), std::string::npos) << all;
    // The masked track keeps the last four digits of the card number and nothing from "=" on.
    EXPECT_NE(all.find("{sTrack2=*************1111)}"), std::string::npos) << all;
    EXPECT_NE(all.find("{sPinBlock=****************0)}"), std::string::npos) << all;
    EXPECT_NE(all.find("{ManualMode=Off)}"), std::string::npos);
    EXPECT_NE(all.find("AEcrData::trace(),enter"), std::string::npos);
    EXPECT_NE(all.find("{m_bIsVerifType=true}"), std::string::npos);

    // A track in a line meant for another form is masked by the simple reader.
    GRefPtr<EcrDataRequestSimple> simple(new EcrDataRequestSimple(1));
    log.clear();
    // This form has no operation and no currency, so the track lands at index 3, counted from
    // zero, which is the params[3] looked for below.
    const std::string full = "1 10000 25 " + track + " " + pin;
    simple->parse(full.c_str(), static_cast<int>(full.size()), &log);
    EXPECT_EQ(log.joined().find(pan), std::string::npos) << log.joined();
    EXPECT_TRUE(log.contains("params[3]=")) << log.joined();

    // One text used as RRN and PIN block is not shown in clear either.
    GRefPtr<EcrDataRequest17> p17(new EcrDataRequest17());
    ASSERT_TRUE(p17->setFields(5, 1, 25, "643", "100", track.c_str(), pin.c_str(), nullptr));
    log.clear();
    p17->trace(&log);
    EXPECT_EQ(log.joined().find(pin), std::string::npos) << log.joined();
    EXPECT_EQ(log.joined().find(pan), std::string::npos) << log.joined();
}

TEST_F(EcrTest, TraceOfMarkerAndEmptyCardData) {
    pvtest::CaptureLogger log;
    Request15 r = make15();
    // Protocol 15 has no currency field: the receipt 25 is followed directly by the track, here
    // the marker "n", and then the RRN.
    const char* line = "5 2 10000 25 n 805566778899";
    ASSERT_TRUE(r->parse(line, static_cast<int>(std::strlen(line)), &log));
    EXPECT_EQ(r->getTrack2(), "n");
    // For a marker track the trace leaves out both the track entry and the manual mode entry,
    // while the RRN is still shown.
    EXPECT_FALSE(log.contains("{sTrack2=")) << log.joined();
    EXPECT_FALSE(log.contains("{ManualMode=Off)}"));
    EXPECT_TRUE(log.contains("{sRrn=805566778899)}"));

    // Without a track and a PIN block the request line is logged as it is.
    log.clear();
    // The simple line is ECR number, amount and receipt: "1 1500 7". The operation is missing from
    // it but still appears in the trace as nReqType.
    GRefPtr<EcrDataRequestSimple> s(new EcrDataRequestSimple(1, 1, 7, "1500", nullptr));
    s->trace(&log);
    EXPECT_TRUE(log.contains("Req string=1 1500 7")) << log.joined();
    EXPECT_TRUE(log.contains("{nReqType=1,(ОПЛАТА      )}"));
    EXPECT_TRUE(log.contains("{sAmount=1500)}"));

    // No logger: nothing happens.
    s->trace(nullptr);
}

// A request line before it is read, as the runtime logs it: a piece of a
// PIN block's form after the first three is starred, nothing else.
TEST(EcrRequestLine, PinBlockPiecesAreStarredBeforeTheLineIsRead) {
    using prot::impl::ecr::hidePinBlockPieces;
    // A piece is starred only if it has exactly 16 hex digits, in either letter case, and stands
    // fourth or later. So 1000000000000000 in third place stays, as do pieces of 15 and 17 digits
    // and one starting with X. Double blanks and a final newline survive, and a dialog salt
    // becomes "***".
    const struct {
        const char* line;
        const char* shown;
    } rows[] = {
        {"1 1 10000 25 643 T=1 5A3C9E71B2D4F086", "1 1 10000 25 643 T=1 ****************"},
        {"1 1 10000 25 5a3c9e71b2d4f086", "1 1 10000 25 ****************"},
        {"1 10000 7 5A3C9E71B2D4F086", "1 10000 7 ****************"},
        {"1 1 1000000000000000 25", "1 1 1000000000000000 25"},
        {"5 2 10000 25 643 805566778899", "5 2 10000 25 643 805566778899"},
        {"5 1 10000 25 643 5A3C9E71B2D4F08 5A3C9E71B2D4F0866", "5 1 10000 25 643 5A3C9E71B2D4F08 5A3C9E71B2D4F0866"},
        {"5 1 10000 25 643  XA3C9E71B2D4F086", "5 1 10000 25 643  XA3C9E71B2D4F086"},
        {"5 43 0 25 [\"T\" 1 2 4 8 \"5E3B9D07C1A48F62\"]", "5 43 0 25 [\"T\" 1 2 4 8 \"***\"]"},
        {"1 43 0 1 [T 1 2 4 8 5E3B9D07C1A48F62]\n", "1 43 0 1 [T 1 2 4 8 ***]\n"},
        {"", ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(std::string(hidePinBlockPieces(row.line).c_str()), row.shown) << row.line;
}

// The salt of a password request never reaches the log; the rest of the
// dialog parameters does.
TEST_F(EcrTest, PasswordRequestKeepsTheSaltOutOfTheLog) {
    const std::string salt = "5E3B9D07C1A48F62";
    const std::string line = "5 43 0 25 [\"ВВОД ПАРОЛЯ:\" 1 2 4 8 \"" + salt + "\"]";
    pvtest::CaptureLogger log;
    Request15 r = make15();
    ASSERT_TRUE(r->parse(line.c_str(), static_cast<int>(line.size()), &log));
    // The real salt must reach the record: only the log is masked, not the stored value.
    ASSERT_EQ(r->getRequestData().dlgParams.m_sSalt1, salt);
    r->trace(&log);
    // Covers parse and trace together, as the log is not cleared between them.
    const std::string all = log.joined();
    EXPECT_EQ(all.find(salt), std::string::npos) << all;
    // The dialog entries show the text without brackets; the request line further down keeps them.
    // Both must hide the salt.
    EXPECT_TRUE(log.contains("sDlgParams=\"ВВОД ПАРОЛЯ:\" 1 2 4 8 \"***\"")) << all;
    EXPECT_TRUE(log.contains("Dialog params:\"ВВОД ПАРОЛЯ:\" 1 2 4 8 \"***\"")) << all;
    EXPECT_TRUE(log.contains("m_sSalt1=***")) << all;
    EXPECT_TRUE(log.contains("{sDlgParams=\"ВВОД ПАРОЛЯ:\" 1 2 4 8 \"***\")}")) << all;
    EXPECT_TRUE(log.contains("Req string=5 43 0 25 [\"ВВОД ПАРОЛЯ:\" 1 2 4 8 \"***\"]")) << all;
    EXPECT_TRUE(log.contains("m_sPwdLenMax=8")) << all;
}

// A salt written without quotes is the same sixth field: hidden in every line
// that shows the dialog text, although the text does not read.
TEST_F(EcrTest, PasswordRequestWithoutQuotesKeepsTheSaltOutOfTheLog) {
    const std::string salt = "9A8B7C6D5E4F3021";
    const std::string line = "1 43 0 1 [T 1 2 4 8 " + salt + "]";
    pvtest::CaptureLogger log;
    Request15 r = make15();
    // The request as a whole is accepted even though its dialog text is not: the unquoted title
    // fails as field 0, which the log reports.
    ASSERT_TRUE(r->parse(line.c_str(), static_cast<int>(line.size()), &log));
    r->trace(&log);
    const std::string all = log.joined();
    EXPECT_EQ(all.find(salt), std::string::npos) << all;
    EXPECT_TRUE(log.contains("sDlgParams=T 1 2 4 8 ***")) << all;
    EXPECT_TRUE(log.contains("Dialog params:T 1 2 4 8 ***")) << all;
    EXPECT_TRUE(log.contains("Req string=1 43 0 1 [T 1 2 4 8 ***]")) << all;
    EXPECT_TRUE(log.contains("Error! Dialog params ID=0")) << all;
}

// The dialog text as a log shows it: the salt is the sixth field, quoted or
// not; what could hold it when the text is malformed is hidden as well.
TEST(EcrDialogText, SaltIsHiddenInEveryForm) {
    using prot::impl::ecr::hideDlgSalt;
    // The offset tells where the dialog text begins. In "5 43 0 25 [T" the bracket is at index 10,
    // so the fields before it are not counted, and what follows the closing bracket stays. The
    // unquoted two-word title counts as two fields, which makes 8 the sixth and hides it along
    // with S1. An offset of 40 lies past the end of a 12-character text and changes nothing.
    const struct {
        const char* text;
        size_t from;
        const char* shown;
    } rows[] = {
        {"\"ВВОД ПАРОЛЯ:\" 1 2 4 8 \"S1\"", 0, "\"ВВОД ПАРОЛЯ:\" 1 2 4 8 \"***\""},
        {"T 1 2 4 8 S1", 0, "T 1 2 4 8 ***"},
        {"[\"T\" 1 2 4 8 S1]", 0, "[\"T\" 1 2 4 8 ***]"},
        {"5 43 0 25 [T  1 2 4 8 S1] 805566778899", 10, "5 43 0 25 [T  1 2 4 8 ***] 805566778899"},
        // A title or a salt with blanks, unquoted: everything from the sixth field on.
        {"ВВОД ПАРОЛЯ: 1 2 4 8 S1", 0, "ВВОД ПАРОЛЯ: 1 2 4 *** ***"},
        {"T 1 2 4 8 S1 S2", 0, "T 1 2 4 8 *** ***"},
        // A quoted text after the title, wherever it stands.
        {"\"T\" 1 2 4 \"S1\"", 0, "\"T\" 1 2 4 \"***\""},
        {"\"T\" 1 2 4 8 \"S1 S2\"", 0, "\"T\" 1 2 4 8 \"***\""},
        // A quote left open runs to the end.
        {"\"T\" 1 2 4 8 \"S1", 0, "\"T\" 1 2 4 8 \"***"},
        {"\"T 1 2 4 8 S1", 0, "\"***"},
        {"[\"T\" 1 2 4 8 \"S1] 7", 0, "[\"T\" 1 2 4 8 \"***] 7"},
        // Fewer than six fields and no quoted one: nothing to hide.
        {"T 1 2 4", 0, "T 1 2 4"},
        {"", 0, ""},
        {"T 1 2 4 8 S1", 40, "T 1 2 4 8 S1"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(std::string(hideDlgSalt(row.text, row.from).c_str()), row.shown) << row.text;
}

// "Req string" masks the track and the PIN block where they stand: equal
// digits in other fields stay, and a marker track stays as it is.
TEST_F(EcrTest, RequestLineMasksOnlyTheCardFields) {
    struct Case {
        // Selects the class that reads the line, because protocol 16 expects a currency after the
        // receipt and protocol 15 does not.
        bool protocol15;
        const char* line;
        const char* logged;
    };
    // In the first row the receipt 12 stays while the PIN block 12 becomes "**2": one star per
    // character, then the last character again. Likewise the amount 4000 stays and the PIN block
    // 4000 becomes "****0". Replacing by value instead of by position would spoil the equal
    // fields.
    const Case cases[] = {
        {false, "5 1 1200 12 643 T=1 12", "Req string=5 1 1200 12 643  T **2"},
        {false, "5 1 10000 25 643 4000001234567899=25121010000012345678 0412AC89ABCDEF01",
         "Req string=5 1 10000 25 643 *************7899 ****************1"},
        {false, "5 1 4000 25 643 4000001234567899=2512 4000", "Req string=5 1 4000 25 643 *************7899 ****0"},
        {true, "5 2 10000 25 n 805566778899", "Req string=5 2 10000 25 n 805566778899"},
    };
    for (const Case& c : cases) {
        pvtest::CaptureLogger log;
        // The two branches have different pointer types, so one is cast to the base class to give
        // the conditional expression a common type.
        GRefPtr<EcrDataRequest> r(c.protocol15 ? static_cast<EcrDataRequest*>(new EcrDataRequest15())
                                                : new EcrDataRequest16());
        ASSERT_TRUE(r->parse(c.line, static_cast<int>(std::strlen(c.line)), &log)) << c.line;
        // Drops what parse logged, so the match can only come from the trace.
        log.clear();
        r->trace(&log);
        EXPECT_TRUE(log.contains(c.logged)) << c.line << "\n" << log.joined();
    }
}
