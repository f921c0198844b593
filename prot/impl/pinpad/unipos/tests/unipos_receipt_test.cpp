// The Unipos receipt: values read out of the pin pad's receipt text, the
// image it hands out, and input that must change nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/config/AProperties.h"
#include "prot/base/ProtOptions.h"
#include "prot/base/ReceiptFields.h"
#include "prot/impl/pinpad/unipos/ProtUniposReceipt.h"
#include "testing/sess_runtime/SessRuntimeDouble.h"
#include "testing/support/CaptureLogger.h"
#include "testing/support/PropertiesKept.h"

using basalt::base::GBaseObj;
using basalt::base::GRefPtr;
using prot::impl::pinpad::unipos::ProtUniposReceipt;
using namespace prot::base;

namespace {

// A purchase slip as the pin pad sends it (CR LF lines); its last line has
// no line feed and must not be read.
const std::string kSlip =
    "   ПАО БАНК\r\n"
    "ОПЛАТА\r\n"
    "\r\n"
    "ЧЕК 0042  15.12.26\r\n"
    "ИТОГО 100.00 RUB\r\n"
    "A0000000031010  VISA CLASSIC\r\n"
    "КАРТА ****1234\r\n"
    "КОД.АВТ. 123456 RRN: 000111222333\r\n"
    "КОД.АВТ. 999999 RRN: 777";

// Gives each test its own logger and a receipt built without a session, already set up as an
// original-image purchase. Members are built before SetUp runs, so the kept properties are in
// place before "log.type" is changed.
class UniposReceipt : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This local pointer hides the member of the same name. The global properties may be null,
        // and then the log type is left as it is.
        if (auto* props = basalt::utils::prop::getGlobalProperties())
            props->setProperty("log.type", "null");
        log = pvtest::makeCaptureLogger();
        rec = GRefPtr<ProtUniposReceipt>(new ProtUniposReceipt(log.get(), nullptr));
        // A non-zero result code is the starting point; the standard image test puts 0 over it
        // before it creates its image.
        rec->setResultCode(950, nullptr);
        rec->setParam(F_WIDTH, "37");
        // With "1" createRecImgDll hands the pin pad's own text back as the image; the standard
        // image test sets "0" to get a composed one.
        rec->setParam(F_ISORIG, "1");
        // Request "1" is a purchase. Parsing and the PIN line depend on it: "70" switches off the
        // transaction id step and "3", a refund, gets no PIN line.
        rec->setParam(F_REQID, "1");
    }
    // Reads from the fixture's receipt only; tests that build a second receipt must ask that one
    // directly.
    std::string p(int id) const { return rec->getParam(id); }

    // "log.type" goes back to what it was when the test ends.
    pvtest::PropertiesKept props;
    // The receipt is given a plain pointer to the logger. Members are destroyed in reverse order,
    // so the logger declared first outlives the receipt.
    GRefPtr<pvtest::CaptureLogger> log;
    GRefPtr<ProtUniposReceipt> rec;
};

// One slip runs through all parsing steps. From "A0000000031010  VISA CLASSIC" the identifier is
// the first piece and the name is the last one, CLASSIC, not VISA.
TEST_F(UniposReceipt, SlipFillsTheTransactionValuesAndBecomesTheImage)
{
    ASSERT_TRUE(rec->setPpImage(kSlip.c_str(), false));
    EXPECT_EQ(p(F_INVNMB), "0042");
    EXPECT_EQ(p(F_APPID), "A0000000031010");
    EXPECT_EQ(p(F_TC), "14008128");
    EXPECT_EQ(p(F_ISNAME), "CLASSIC");
    EXPECT_EQ(p(F_AUTHID), "123456");
    // The unterminated last line is not read.
    EXPECT_EQ(p(F_RRN), "000111222333");
    EXPECT_FALSE(rec->isQrOperation());
    // Leaving out the unterminated line concerns parsing alone: the image and the stored pin pad
    // text both keep that tail.
    EXPECT_EQ(std::string(rec->getRecImage()), kSlip);
    EXPECT_EQ(std::string(rec->getPpImage().c_str()), kSlip);

    // Parameter 6 "1": the image is the pin pad's again, parsed again.
    rec->setParam(F_AUTHID, "");
    // The authorization code was blanked just before, so finding 123456 again shows that this call
    // parses the stored text and does not merely return it.
    ASSERT_TRUE(rec->createRecImgDll(log.get()));
    EXPECT_EQ(std::string(rec->getRecImage()), kSlip);
    EXPECT_EQ(p(F_AUTHID), "123456");

    rec->clearReceipt(log.get());
    EXPECT_TRUE(rec->getPpImage().empty());
}

TEST_F(UniposReceipt, ShortCheckMarkAndTrxIdInStepOne)
{
    // Three spaces follow the colon of the id line, and the value is expected without them. The
    // same id lands in two parameters and marks the operation as a QR one.
    const std::string slip = "Ч:12AB\nTRXiD:   A1B2C3D4E5\nИТОГО 5.00\n";
    rec->setPpImage(slip.c_str(), false);
    EXPECT_EQ(p(F_INVNMB), "12AB");
    EXPECT_EQ(p(F_RRN), "A1B2C3D4E5");
    EXPECT_EQ(p(F_CRYPTOGRAM), "A1B2C3D4E5");
    EXPECT_TRUE(rec->isQrOperation());

    // Not for a fast-payment purchase.
    GRefPtr<ProtUniposReceipt> fps(new ProtUniposReceipt(log.get(), nullptr));
    // Only the request id is set on this receipt. The check number is still read from the same
    // text, but the id line is passed over and the QR mark stays off.
    fps->setParam(F_REQID, "70");
    fps->setPpImage(slip.c_str(), false);
    EXPECT_EQ(fps->getParam(F_INVNMB), "12AB");
    EXPECT_EQ(fps->getParam(F_RRN), "");
    EXPECT_EQ(fps->getParam(F_CRYPTOGRAM), "");
    EXPECT_FALSE(fps->isQrOperation());
}

TEST_F(UniposReceipt, AppendedPartFollowsTheFirstAndIsParsedWithIt)
{
    const std::string first = "ЧЕК 0007\nИТОГО 1.00\n";
    // The second part has no check number of its own, so 0007 and the card values can stand
    // together only if the joined text yields both.
    const std::string second = "A0000000041010 MASTERCARD\nКОД.АВТ. 654321 RRN: 123123123123\n";
    rec->setPpImage(first.c_str(), false);
    EXPECT_EQ(p(F_APPID), "");
    // The flag true appends to the stored text, while false replaces it.
    rec->setPpImage(second.c_str(), true);
    EXPECT_EQ(std::string(rec->getRecImage()), first + second);
    EXPECT_EQ(p(F_INVNMB), "0007");
    EXPECT_EQ(p(F_APPID), "A0000000041010");
    EXPECT_EQ(p(F_ISNAME), "MASTERCARD");
    EXPECT_EQ(p(F_AUTHID), "654321");
    EXPECT_EQ(p(F_RRN), "123123123123");
}

TEST_F(UniposReceipt, ShortLinesAndSinglePiecesChangeNothing)
{
    // Each text leads to a step and then gives it a line it cannot use.
    const char* const cases[] = {
        "",
        "\n\r\n\n",
        "ЧЕК 12\nЧ:1\n",                                         // fewer than 4 characters after the mark
        "ЧЕК 0001\nTRXiD\nTRXiD:\n",                             // id lines shorter than 8 characters
        "ЧЕК 0001\nИТОГО 1\nA000 VISA\nКОД.АВТ.\n",              // one piece
        "ЧЕК 0001\nИТОГО 1\nA000 VISA\nКОД.АВТ. 12\n",           // two pieces
    };
    // A new receipt for each text, so that a value read from one case cannot hide or fake a result
    // in the next.
    for (const char* text : cases) {
        GRefPtr<ProtUniposReceipt> r(new ProtUniposReceipt(log.get(), nullptr));
        r->setParam(F_REQID, "1");
        // Even the empty text is accepted: unusable lines leave the values blank but are not an
        // error.
        ASSERT_TRUE(r->setPpImage(text, false)) << text;
        EXPECT_EQ(r->getParam(F_RRN), "") << text;
        EXPECT_EQ(r->getParam(F_AUTHID), "") << text;
        EXPECT_EQ(r->getParam(F_CRYPTOGRAM), "") << text;
        EXPECT_FALSE(r->isQrOperation()) << text;
        // rfind with position 0 matches at the start only, so this is a prefix test. Texts
        // starting with "ЧЕК 0001" carry a full four-character number and are left out of the
        // check.
        if (std::string(text).rfind("ЧЕК 0001", 0) != 0) {
            EXPECT_EQ(r->getParam(F_INVNMB), "") << text;
        }
        EXPECT_EQ(std::string(r->getRecImage()), text);
    }
}

TEST_F(UniposReceipt, StandardImageKeepsThePinPadTextForTheImageTests)
{
    rec->setParam(F_ISORIG, "0");
    rec->setParam(F_REQID, "1");
    rec->setResultCode(0, nullptr);
    rec->setPpImage("ЧЕК 0042\nОПЕРАЦИЯ ОТМЕНЕНА\nОДОБРЕНО ОФФЛАЙН\n", false);
    ASSERT_TRUE(rec->createRecImgDll(log.get()));
    const std::string image = rec->getRecImage();
    // The cancellation line is missing from the composed image, yet isCancelledImage is true
    // below, so that test must look at the pin pad's text and not at the image.
    EXPECT_EQ(image.find("ОПЕРАЦИЯ ОТМЕНЕНА"), std::string::npos);
    EXPECT_TRUE(rec->isCancelledImage());
    EXPECT_TRUE(rec->isOfflineImage());
    EXPECT_EQ(std::string(rec->createReportSettl(log.get()).c_str()), image);

    rec->clearReceipt(log.get());
    // Both answers rest on the stored text, so they must fall back to false once it is cleared.
    EXPECT_FALSE(rec->isCancelledImage());
    EXPECT_FALSE(rec->isOfflineImage());
}

TEST_F(UniposReceipt, CardLabelsFromTheOptions)
{
    pvtest::SessRuntimeDouble rt;
    // The session holds the address of the runtime on the stack; declaring the runtime first makes
    // it outlive the session and the receipt.
    GRefPtr<pvtest::SessDouble> sess(new pvtest::SessDouble(&rt));
    GRefPtr<ProtOptions> opts(new ProtOptions());
    const auto setRec = [&opts](int i, const char* appId, const char* name, const char* label) {
        opts->m_arrCardId[i].sAppId = appId;
        opts->m_arrCardId[i].sCardName = name;
        opts->m_arrCardId[i].sLabel = label;
    };
    // Records 3 to 11 stay as the defaults leave them: an identifier that no
    // card has and an empty card name and label.
    for (int i = 0; i < ProtOptions::CARD_ID_COUNT; ++i)
        setRec(i, "000000.notdef", "", "");
    setRec(0, "A0000000031010", "VISA", "Виза");
    setRec(1, "A0000000041010", "MC", "МастерКард");
    setRec(2, "B000", "MAESTRO", "Маэстро");
    // The options reach the receipt through the session under this name; the receipt is given no
    // direct pointer to them.
    sess->putSessData("ProtOptions", GRefPtr<GBaseObj>(opts.get()));
    GRefPtr<ProtUniposReceipt> r(new ProtUniposReceipt(log.get(), sess.get()));
    struct Case {
        const char* name;
        const char* appId;
        const char* isName;
        const char* label;
    };
    for (const Case& c : {
             Case{"by application id", "A0000000031010", "CLASSIC", "Виза"},
             Case{"by card name", "F000", "MC", "МастерКард"},
             Case{"identifier first, name later: the later record wins", "A0000000031010", "MAESTRO", "Маэстро"},
             Case{"empty card name meets the default records", "F000", "", ""},
             Case{"no match keeps both", "F000", "AMEX", "keep"},
         }) {
        SCOPED_TRACE(c.name);
        // All three parameters are set anew for each case, because a match overwrites the name and
        // the label on the shared receipt.
        r->setParam(F_APPID, c.appId);
        r->setParam(F_ISNAME, c.isName);
        // The marker "keep" tells an untouched label from one that a match with an empty record
        // has blanked.
        r->setParam(F_APPLAB, "keep");
        EXPECT_FALSE(r->getReceiptParams(log.get()).empty());
        // A match puts the label into both parameters: F000 with MC gives "МастерКард" twice.
        // Without a match AMEX stays AMEX and the label stays "keep".
        EXPECT_EQ(r->getParam(F_ISNAME), std::string(c.label) == "keep" ? c.isName : c.label);
        EXPECT_EQ(r->getParam(F_APPLAB), c.label);
    }
}

TEST_F(UniposReceipt, TraceAndSettlementReportShowTheImageLineByLine)
{
    rec->setPpImage("СВЕРКА ИТОГОВ\nВСЕГО 2\n", false);
    // The list below is compared whole, so anything logged while the image was set has to go
    // first.
    log->clear();
    EXPECT_EQ(std::string(rec->createReportSettl(log.get()).c_str()), "СВЕРКА ИТОГОВ\nВСЕГО 2\n");
    // Numbering starts at 000, and the closing line feed does not produce a third, empty line. The
    // report call writes this trace by itself, and traceReceipt alone must write the same.
    const std::vector<std::string> expected = {
        "-------------traceReceipt start----------------",
        "L=000,СВЕРКА ИТОГОВ",
        "L=001,ВСЕГО 2",
        "-------------traceReceipt stop-----------------",
    };
    EXPECT_EQ(log->texts(), expected);
    log->clear();
    rec->traceReceipt(log.get());
    EXPECT_EQ(log->texts(), expected);
    // The report is a copy: changing the image later leaves it.
    const std::string report = rec->createReportSettl(log.get()).c_str();
    rec->setPpImage("x\n", false);
    EXPECT_EQ(report, "СВЕРКА ИТОГОВ\nВСЕГО 2\n");
}

TEST_F(UniposReceipt, PinEntryLineAfterTheDateOfAPurchase)
{
    const std::string slip = "ОПЛАТА\nКарта: CIRRUS/MAESTRO\nДата: 15.12.26 10:00\nСУММА: 1.00\n";
    // The PIN line belongs directly after the date line, not at the end of the slip.
    const std::string withPin = "ОПЛАТА\nКарта: CIRRUS/MAESTRO\nДата: 15.12.26 10:00\nВВЕДЕН ПИН\nСУММА: 1.00\n";
    struct Case {
        const char* name;
        const char* reqId;
        const char* pinMode;
        std::string slip;
        std::string image;
    };
    // Every case after the first changes one thing that must stop the insertion. The line already
    // printed spells PIN in Latin letters while the added one says ПИН, so a search for the added
    // text alone would not find it.
    for (const Case& c : {
             Case{"purchase", "1", "img_img", slip, withPin},
             Case{"PIN already printed", "1", "img_img", slip + "ВВЕДЕН PIN\n", slip + "ВВЕДЕН PIN\n"},
             Case{"AID line", "1", "img_img", slip + "AID: A0000000043060\n", slip + "AID: A0000000043060\n"},
             Case{"refund", "3", "img_img", slip, slip},
             Case{"other mode", "1", "img", slip, slip},
         }) {
        SCOPED_TRACE(c.name);
        // The receipt is shared by all cases, so the parameters that decide about the PIN line are
        // set again each time.
        rec->setParam(F_ISORIG, "1");
        rec->setParam(F_REQID, c.reqId);
        rec->setParam(F_ISPINENTRYFROMIMG, c.pinMode);
        rec->setPpImage(c.slip.c_str(), false);
        ASSERT_TRUE(rec->createRecImgDll(log.get()));
        EXPECT_EQ(std::string(rec->getRecImage()), c.image);
        // The pin pad's own text is kept as it came.
        EXPECT_EQ(std::string(rec->getPpImage().c_str()), c.slip);
    }
}

} // namespace
