// The Castles receipt: its image, the settlement image and report file, the
// status event and the exchange-step table of the family.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "prot/base/EvProtIngStatus.h"
#include "prot/base/ProtOptions.h"
#include "prot/base/ReceiptFields.h"
#include "prot/impl/pinpad/castles/DezoExchSteps.h"
#include "prot/impl/pinpad/castles/EvProtNlkStatus.h"
#include "prot/impl/pinpad/castles/KPrDezoReceipt.h"
#include "testing/sess_runtime/SessRuntimeDouble.h"
#include "testing/support/TempFiles.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

namespace {

using basalt::base::GBaseObj;
using basalt::base::GRefPtr;
using prot::impl::pinpad::castles::KPrDezoReceipt;
using namespace prot::base;

// A final line break adds no empty entry, but blank lines in the middle are kept: "a\n\nb\n" gives
// three lines. An empty image gives none, so the sizes below are counts of printed lines.
std::vector<std::string> lines(const std::string& image) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < image.size()) {
        size_t end = image.find('\n', pos);
        if (end == std::string::npos)
            end = image.size();
        out.push_back(image.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

class CastlesReceipt : public ::testing::Test {
protected:
    // The values are filled in last, after clearReceipt, so that the clearing cannot touch them.
    void SetUp() override {
        log = pvtest::captureDefaultLogger();
        sess = new pvtest::SessDouble(&rt);
        receipt = new KPrDezoReceipt(sess->getLoggerPtr(), sess.get());
        sess->setSessReceipt(receipt.get());
        receipt->clearReceipt(nullptr);
        fill();
    }
    // Session and receipt were each given the other in SetUp; the link is cut here, before the
    // members are destroyed.
    void TearDown() override { sess->setSessReceipt(nullptr); }
    // The property must be set before initInstance reads the properties. It places the settlement
    // report in the temporary directory, and the options reach the receipt through the session
    // data. Tests that skip this call have no report file.
    void makeOptions() {
        rt.setProperty("prot.db.dsn", (dir.path + "/").c_str());
        GRefPtr<ProtOptions> opts(new ProtOptions());
        opts->initInstance(rt.getRtProperties());
        sess->putSessData(prot::sess::SESS_KEY_OPTIONS, GRefPtr<GBaseObj>(opts.get()));
    }
    // An approved purchase.
    void fill() {
        // Amounts are in hundredths: 10050 prints as 100.50, and the total of 10200 is the amount
        // plus the fee of 150. The card number carries two trailing blanks, which must not count
        // among its last four characters. The width of 20 is below what is used: the lines come
        // out 24 wide.
        const std::pair<int, const char*> values[] = {
            {F_WIDTH, "20"},          {F_HDRL1, "МАГАЗИН"},   {F_HDRL2, "УЛ. ЛЕНИНА 1"}, {F_IMGBRIEF, "full"},
            {F_TITLEFEE, "КОМИССИЯ:"}, {F_OPER, "ОПЛАТА"},     {F_TID, "20450002"},      {F_MID, "7701234"},
            {F_ECRRNMB, "25"},        {F_PAN, "4276123456789012  "}, {F_AMOUNT, "10050"}, {F_TRANSACTIONFEE, "C150"},
            {F_TOTAL, "10200"},       {F_DATE, "151226"},     {F_TIME, "152001"},     {F_CURR, "643"},
            {F_RESCOD, "000"},        {F_AUTHID, "A1B2C3"},   {F_RRN, "6349"},  {F_APPID, "A0000000031010"},
            {F_REQID, "1"},
        };
        for (const auto& v : values)
            receipt->setParam(v.first, v.second);
    }
    std::vector<std::string> image() { return lines(receipt->getRecImage()); }
    std::string repFile() const { return dir.at("repsettl.dat"); }

    // Order matters: the session takes the address of rt, so rt is declared before it and is
    // destroyed after it, and the receipt, built on the session, goes first.
    GRefPtr<pvtest::CaptureLogger> log;
    pvtest::TempDir dir{"pv_castles"};
    pvtest::SessRuntimeDouble rt;
    GRefPtr<pvtest::SessDouble> sess;
    GRefPtr<KPrDezoReceipt> receipt;
};

TEST_F(CastlesReceipt, NameAndInterfaces) {
    EXPECT_STREQ("KPrDezoReceipt", receipt->getClassName());
    // The object answers to its own class name and to its base "AReceipt"; an unknown name gives
    // null.
    EXPECT_EQ(static_cast<basalt::base::IGUnk*>(receipt.get()), receipt->getInterface("KPrDezoReceipt"));
    EXPECT_EQ(nullptr, receipt->getInterface("PrNlkReceipt"));
    EXPECT_NE(nullptr, receipt->getInterface("AReceipt"));
    EXPECT_EQ(static_cast<basalt::logger::ILogger*>(sess->getLoggerPtr()), receipt->getSessLogger());
}

TEST_F(CastlesReceipt, FullImageLineByLine) {
    ASSERT_TRUE(receipt->createRecImgDllLock(nullptr));
    const std::vector<std::string> img = image();
    // Centred text gets the odd blank on its right: МАГАЗИН leaves 17 of 24 places, 8 before it
    // and 9 after. Lines with a value put the label at the left edge and the value at the right
    // one.
    const std::vector<std::string> expected = {
        "        МАГАЗИН         ",
        "      УЛ. ЛЕНИНА 1      ",
        "                        ",
        "TID:            20450002",
        "MID:             7701234",
        "         ОПЛАТА         ",
        "      ЧЕК(ККМ): 25      ",
        "Карта: ************9012 ",
        "                        ",
        "СУММА:        100.50 РУБ",
        "КОМИССИЯ:       1.50 РУБ",
        "ИТОГО:        102.00 РУБ",
        "                        ",
    };
    // One line more than the table is required, because img[13], the date line, is read below.
    ASSERT_GE(img.size(), expected.size() + 1);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(img[i], expected[i]) << "line " << i + 1;
    // size() counts bytes, so these widths hold with one byte per Cyrillic letter.
    for (size_t i = 0; i < img.size(); ++i)
        EXPECT_EQ(img[i].size(), 24u) << i << ":" << img[i];
    // Line 12 of the table (no header lines counted): the amount line.
    EXPECT_EQ(img[9], "СУММА:" + std::string(8, ' ') + "100.50 РУБ");
    EXPECT_NE(std::string(receipt->getRecImage()).find("AID: A0000000031010"), std::string::npos);
    EXPECT_EQ(img.back(), "        СПАСИБО         ");
    // The signature text is wider than 24 characters: cut to the width.
    EXPECT_EQ(img[img.size() - 2], "(кассир)----------------");
    // Date and time fill the 24 places exactly, 11 + 1 + 12, with no blank left for padding.
    EXPECT_EQ(img[13], "ДАТА:151226 ВРЕМЯ:152001");
    receipt->createRecImgDllLock(log.get());
    EXPECT_TRUE(log->contains("createRecImgDllLock"));
}

TEST_F(CastlesReceipt, WidthBriefModeAndOptionalLines) {
    ASSERT_TRUE(receipt->createRecImgDllLock(nullptr));
    const size_t full = image().size();
    // The later counts are differences from this number: 25 lines in full, 19 in brief mode.
    ASSERT_EQ(full, 25u);

    receipt->setParam(F_IMGBRIEF, "brief");
    ASSERT_TRUE(receipt->createRecImgDllLock(nullptr));
    // One blank after the card line, one after the total, two before each
    // signature line.
    EXPECT_EQ(image().size(), full - 6);
    const std::vector<std::string> brief = image();
    // The amount moves up from index 9 to 8, as the blank after the card line is gone, and the
    // date from 13 to 11, as the blank after the total is gone as well.
    EXPECT_EQ(brief[8].substr(0, 6), "СУММА:");
    EXPECT_EQ(brief[11].substr(0, 5), "ДАТА:");

    receipt->setParam(F_WIDTH, "40");
    // An empty value removes its line altogether instead of printing a bare label, so two empty
    // values leave 25 - 6 - 2 = 17 lines.
    receipt->setParam(F_APPID, "");
    receipt->setParam(F_HDRL2, "");
    ASSERT_TRUE(receipt->createRecImgDllLock(nullptr));
    const std::vector<std::string> wide = image();
    EXPECT_EQ(wide.size(), full - 6 - 2);
    for (const std::string& l : wide)
        EXPECT_EQ(l.size(), 40u) << l;
    EXPECT_EQ(wide[0], std::string(16, ' ') + "МАГАЗИН" + std::string(17, ' '));
    EXPECT_EQ(wide.back(), std::string(16, ' ') + "СПАСИБО" + std::string(17, ' '));
    EXPECT_EQ(std::string(receipt->getRecImage()).find("AID:"), std::string::npos);
    EXPECT_EQ(std::string(receipt->getRecImage()).find("ЛЕНИНА"), std::string::npos);
}

TEST_F(CastlesReceipt, ResultCodeDecidesWhetherThereIsAnImage) {
    // A declined code and an empty one are treated alike: the call returns false and the image is
    // an empty string. The approval code set afterwards brings the image back on the same object.
    for (const char* code : {"005", ""}) {
        receipt->setParam(F_RESCOD, code);
        EXPECT_FALSE(receipt->createRecImgDllLock(nullptr)) << code;
        EXPECT_STREQ(receipt->getRecImage(), "") << code;
    }
    receipt->setParam(F_RESCOD, "000");
    EXPECT_TRUE(receipt->createRecImgDllLock(nullptr));
    EXPECT_STRNE(receipt->getRecImage(), "");
}

TEST_F(CastlesReceipt, FeeTexts) {
    struct Case {
        const char* fee;
        const char* shown;
    };
    // A leading C is skipped and the rest read as hundredths. With no digits the fee is zero, and
    // the line is still printed as 0.00.
    const Case cases[] = {{"C150", "1.50 РУБ"}, {"150", "1.50 РУБ"}, {"C", "0.00 РУБ"}, {"", "0.00 РУБ"}, {"0", "0.00 РУБ"}};
    for (const Case& c : cases) {
        receipt->setParam(F_TRANSACTIONFEE, c.fee);
        ASSERT_TRUE(receipt->createRecImgDllLock(nullptr));
        // Index 10 is the fee line of the full image, right under the amount. The value is
        // compared from the end of the line, since it is aligned to the right.
        const std::string feeLine = image()[10];
        EXPECT_EQ(feeLine.substr(0, 9), "КОМИССИЯ:") << c.fee;
        EXPECT_EQ(feeLine.substr(feeLine.size() - std::string(c.shown).size()), c.shown) << c.fee;
    }
}

TEST_F(CastlesReceipt, ShortCardNumbersAndTheImageOfAPurchase) {
    // A number of three characters has nothing to hide before its last four, so it is printed as
    // it is, without stars.
    receipt->setParam(F_PAN, "123");
    ASSERT_TRUE(receipt->createRecImgDllLock(nullptr));
    EXPECT_EQ(image()[7], "       Карта: 123       ");

    // createRecImgDll: the receipt image for every operation but settlement.
    receipt->setParam(F_PAN, "4276123456789012");
    EXPECT_TRUE(receipt->createRecImgDll(nullptr));
    EXPECT_NE(std::string(receipt->getRecImage()).find("************9012"), std::string::npos);
    receipt->setParam(F_RESCOD, "051");
    // Unlike createRecImgDllLock, this call returns true for a declined operation as well; the
    // empty image is the sign that there is nothing to print.
    EXPECT_TRUE(receipt->createRecImgDll(nullptr));
    EXPECT_STREQ(receipt->getRecImage(), "");
}

TEST_F(CastlesReceipt, FeeLineInsertedUnderTheAmount) {
    // The text is set directly, as if made elsewhere, so the insertion has to find the amount line
    // by itself. Three lines become four, with the fee at index 2.
    receipt->setRecImage(nullptr, "ОПЛАТА\nСУММА: 100.50\nСПАСИБО\n", false);
    receipt->setParam(F_TRANSACTIONFEE, "C150");
    receipt->setParam(F_WIDTH, "37");
    ASSERT_TRUE(receipt->insertFeeToRecImage());
    const std::vector<std::string> img = image();
    ASSERT_EQ(img.size(), 4u);
    // The label takes 9 places and the value 8, which leaves 20 blanks in a width of 37.
    EXPECT_EQ(img[2], "КОМИССИЯ:" + std::string(37 - 9 - 8, ' ') + "1.50 РУБ");
    EXPECT_TRUE(receipt->getPpImage().empty());
}

TEST_F(CastlesReceipt, SettlementImageIsAppendedToTheReportFile) {
    makeOptions();
    StSettlRecord rec;
    // No card number is set in the record, so its place in the row shows stars alone. Amounts are
    // padded with zeros to eight characters: 10050 becomes 00100.50.
    rec.nOper = 1;
    rec.sTid = "20450002";
    rec.dAmount = 10050;
    rec.dTotal = 10050;
    receipt->addSettlRecord(rec);
    // Request id 4 makes createRecImgDll build the settlement image instead of a receipt.
    receipt->setParam(F_REQID, "4");
    // An image left from before does not reach the report.
    receipt->setRecImage(nullptr, "EARLIER IMAGE\n", false);

    EXPECT_EQ(receipt->getRepSettlFileName(log.get()), repFile());
    EXPECT_TRUE(log->contains("Settl File Name=" + repFile() + "!"));
    ASSERT_TRUE(receipt->createSettlImage(nullptr));
    const std::string report = receipt->getRecImage();
    EXPECT_EQ(report.find("EARLIER"), std::string::npos);
    EXPECT_NE(report.find("+/******/      /00100.50/00000.00/00100.50"), std::string::npos) << report;
    // The first and the last match are the same position, so the single record is printed once.
    EXPECT_EQ(report.find("+/******/"), report.rfind("+/******/"));
    EXPECT_EQ(pvtest::getFile(repFile()), report);
    // createRecImgDll of a settlement: the settlement image once more.
    ASSERT_TRUE(receipt->createRecImgDll(nullptr));
    // (The report carries its time stamp: compare with the new image.)
    EXPECT_EQ(pvtest::getFile(repFile()), report + std::string(receipt->getRecImage()));
}

TEST_F(CastlesReceipt, ReportFileThatCannotBeOpened) {
    makeOptions();
    // A directory in place of the file.
    ASSERT_EQ(::mkdir(repFile().c_str(), 0700), 0);
    receipt->setParam(F_REQID, "4");
    // The image is built before the file is opened, so a false result does not mean an empty
    // image: the report can still be read from the receipt.
    EXPECT_FALSE(receipt->createSettlImage(log.get()));
    EXPECT_TRUE(log->contains("Error open file " + repFile() + "!"));
    // The image already holds the report.
    EXPECT_NE(std::string(receipt->getRecImage()).find("ИТОГО:"), std::string::npos);
}

TEST_F(CastlesReceipt, ReportFileThatTakesNoBytes) {
    makeOptions();
    receipt->setParam(F_REQID, "4");
    // A file size limit of 0: the file opens, the write fails.
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit none = old;
    // The soft limit alone is lowered. A process without privileges could not raise the hard limit
    // again afterwards.
    none.rlim_cur = 0;
    // Writing past the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write returns an error that the receipt can log.
    void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
    const bool made = receipt->createSettlImage(log.get());
    // Limit and handler are put back before any check, so that the test's own output and the
    // following tests can write files again.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(made);
    EXPECT_TRUE(log->contains("Error write file " + repFile() + "!"));
    EXPECT_FALSE(log->contains("Error open file"));
}

TEST_F(CastlesReceipt, NoOptionsNoFile) {
    // Without options in the session there is no directory to use: the name is empty, and the
    // settlement call returns false.
    EXPECT_EQ(receipt->getRepSettlFileName(nullptr), "");
    EXPECT_FALSE(receipt->createSettlImage(nullptr));
}

TEST_F(CastlesReceipt, TraceAndPinPadTextPredicates) {
    receipt->appendRecImageLine("ОПЕРАЦИЯ ОТМЕНЕНА", true);
    EXPECT_TRUE(receipt->isCancelledImage());
    EXPECT_FALSE(receipt->isOfflineImage());
    // Both predicates look at the text of the image, so the offline one turns true once this line
    // is added. Lines are numbered from 0 in the trace, which makes it L=001.
    receipt->appendRecImageLine("ОДОБРЕНО ОФФЛАЙН", false);
    EXPECT_TRUE(receipt->isOfflineImage());
    receipt->traceReceipt(log.get());
    EXPECT_TRUE(log->contains(std::string(36, '-')));
    EXPECT_TRUE(log->contains("L=001,ОДОБРЕНО ОФФЛАЙН"));
    receipt->clearReceipt(nullptr);
    EXPECT_FALSE(receipt->isCancelledImage());
    EXPECT_EQ(receipt->reservedHook(5), 0);
    EXPECT_TRUE(receipt->adjustParams(nullptr));
}

TEST_F(CastlesReceipt, TraceMasksTheCardNumberOfThePinPadText) {
    receipt->appendRecImageLine("КАРТА 4000001234567899", true);
    receipt->traceReceipt(log.get());
    // A card number inside free text is masked in the log by the same rule as elsewhere in the
    // driver: six digits, stars, four digits.
    EXPECT_TRUE(log->contains("L=000,КАРТА 400000******7899"));
    EXPECT_FALSE(log->contains("4000001234567899"));
}

TEST(CastlesStatusEvent, InterfaceAndFields) {
    GRefPtr<prot::impl::pinpad::castles::EvProtNlkStatus> ev(
        new prot::impl::pinpad::castles::EvProtNlkStatus(320, "ВСТАВЬТЕ КАРТУ", 7, "IMG"));
    // The event answers to "EvProtUniStatus" and to its base, but not to its own class name, so
    // callers must ask for the former.
    EXPECT_EQ(ev->getInterface("EvProtUniStatus"), static_cast<basalt::base::IGUnk*>(ev.get()));
    EXPECT_NE(ev->getInterface("EvProtIngBase"), nullptr);
    EXPECT_EQ(ev->getInterface("EvProtNlkStatus"), nullptr);
    EXPECT_EQ(ev->getStatus(), "ВСТАВЬТЕ КАРТУ");
    EXPECT_EQ(ev->getCode(), 7);
    EXPECT_EQ(ev->getReceipt(), "IMG");
    // A null status text and an omitted receipt both read back as empty strings.
    GRefPtr<prot::impl::pinpad::castles::EvProtNlkStatus> bare(
        new prot::impl::pinpad::castles::EvProtNlkStatus(320, nullptr, 0));
    EXPECT_EQ(bare->getStatus(), "");
    EXPECT_EQ(bare->getReceipt(), "");
}

TEST(CastlesExchSteps, RowsAndLookup) {
    using prot::impl::pinpad::castles::findDezoExchStepDescr;
    EXPECT_STREQ(findDezoExchStepDescr(3)->sText, "EXCHST.RECV_MSG_FROM_PP ");
    // The texts of steps 0 to 4 are padded with blanks to 24 characters so that log columns line
    // up; the end marker 5 is not padded.
    EXPECT_EQ(std::string(findDezoExchStepDescr(3)->sText).size(), 24u);
    for (int id = 0; id <= 4; ++id)
        EXPECT_EQ(std::string(findDezoExchStepDescr(id)->sText).size(), 24u) << id;
    EXPECT_STREQ(findDezoExchStepDescr(5)->sText, "EXCHST.MAX");
    EXPECT_STREQ(findDezoExchStepDescr(5)->sName, "enPrExchStepMax");
    // Ids outside the table, above or below, fall back to row 0, so the result can be used without
    // a null check.
    EXPECT_EQ(findDezoExchStepDescr(9)->nId, 0);
    EXPECT_EQ(findDezoExchStepDescr(-1), findDezoExchStepDescr(0));
}

} // namespace
