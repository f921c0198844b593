/*
 * Checks which operations the main dialog offers for a pin-pad family, first on the tables alone
 * and then through a whole refill of the list. A refill opens a session, asks the library for the
 * pin-pad type, turns it into a family, fills the list from that family's table and releases the
 * session. The family is state of the process: it survives a refill that learns no type. Tests
 * that refill therefore build a Host before they change the family, since its destructor puts back
 * the value found at construction.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kassomat/COutCtl.h"
#include "kassomat/KassoSession.h"
#include "kassomat/OperationTables.h"
#include "kassomat/tests/FakeVantor.h"
#include "platform/dialog/pv_dlg_services.h"
#include "testing/support/DialogScriptsCleared.h"

using namespace kassomat;
using ::testing::ElementsAre;

namespace {

// The ids matter more than the sizes: Host looks up 1013 as the operation list and 1050 as the
// log.
pv::dlg::DialogTemplate listTemplate()
{
    using namespace pv::dlg;
    DialogTemplate t;
    t.id = 103;
    t.w = 300;
    t.h = 200;
    t.controls = {
        {1013, Kind::DropList, 10, 10, 120, 100, ""},
        {1050, Kind::RichEdit, 10, 40, 280, 150, ""},
    };
    return t;
}

// The main dialog as far as the refill needs it: a session over the library
// double, the operation list and the log.
struct Host : OperationListHost {
    // The pin-pad family is the process's: each test leaves it as it found it.
    Host() : savedFamily(getPinpadFamily()) {}
    ~Host() override { setPinpadFamily(savedFamily); }

    pvtest::DialogScriptsCleared dialogs;
    int32_t savedFamily;
    // The order of these members counts, since they are built from top to bottom: the session
    // takes the library, and the log takes a control of the window, so each must follow what it
    // uses.
    kastest::FakeVantor lib;
    KassoSession session{lib};
    pv::dlg::Window wnd{listTemplate()};
    COutCtl log{wnd.control(1050)};
    int refreshes = 0;

    bool createSession(bool releaseFirst) override { return session.create(releaseFirst, "/cfg/payvantor.cfg", &log, &wnd); }
    bool releaseSession() override { return session.release(); }
    void refreshControls() override { ++refreshes; }

    pv::dlg::Control& list() { return *wnd.control(1013); }
    void refill() { refillOperationList(list(), *this); }
};

int count(const std::vector<std::string>& v, const std::string& s) { return static_cast<int>(std::count(v.begin(), v.end(), s)); }

} // namespace

TEST(OperationTables, ItemsOfEachFamily)
{
    struct Case {
        int32_t family;
        size_t items;
        const char* first;
        const char* last;
    };
    // Families 9 and -1 do not exist and get the same table as 0. Family 4 has its own number but
    // the same items.
    const Case cases[] = {
        {0, 44, "24.ЭХО-ТЕСТ     ", "77.1С GET_INFO"},
        {1, 28, "01.ОПЛАТА", "77.1С GET_INFO"},
        {2, 7, "24.ПРОВ.СОЕДИН", "05.ЗАГР.КЛЮЧЕЙ"},
        {3, 6, "01.ОПЛАТА", "34.ОТЧЕТ ПОЛНЫЙ "},
        {4, 44, "24.ЭХО-ТЕСТ     ", "77.1С GET_INFO"},
        {9, 44, "24.ЭХО-ТЕСТ     ", "77.1С GET_INFO"},
        {-1, 44, "24.ЭХО-ТЕСТ     ", "77.1С GET_INFO"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        const std::vector<std::string> items = operationItems(c.family);
        ASSERT_EQ(items.size(), c.items);
        EXPECT_EQ(items.front(), c.first);
        EXPECT_EQ(items.back(), c.last);
        // Every item reads back as the code of its entry.
        for (const std::string& item : items) {
            // An item is a two-digit code, a dot and the name, so "05.ЗАГР.КЛЮЧЕЙ" must read back
            // as 5.
            ASSERT_GE(item.size(), 3u);
            EXPECT_EQ(item[2], '.');
            EXPECT_EQ(operationCodeOfItem(item), std::stoi(item.substr(0, 2))) << item;
        }
    }
    EXPECT_EQ(operationItems(0), operationItems(4));
    // These counts include hidden entries: 58 in the table against 44 items in the list leaves 14
    // that are not offered.
    EXPECT_EQ(operationCount(0), 58);
    EXPECT_EQ(operationCount(4), 58);
    EXPECT_EQ(operationCount(1), 28);
    EXPECT_EQ(operationCount(2), 7);
    EXPECT_EQ(operationCount(3), 6);
}

TEST(OperationTables, HiddenSecondEchoTestAndLookAlikeLetters)
{
    const std::vector<std::string> items = operationItems(0);
    int echo = 0;
    for (const std::string& i : items)
        echo += operationCodeOfItem(i) == 24;
    EXPECT_EQ(echo, 1);
    EXPECT_EQ(count(items, "43.ВВОД ПАРОЛЯ  "), 1);
    // "OTM" in Latin letters, "1С" with a Cyrillic letter (cp1251 0xD1).
    EXPECT_EQ(count(items, "59.OTM.\xcf\xce\xd1\xcb.\xce\xcf. "), 1);
    EXPECT_EQ(count(items, "77.1\xd1 GET_INFO"), 1);
    // These 13 codes are in the list of no item; with the second echo test they make up the 14
    // hidden entries.
    for (int code : {12, 13, 15, 16, 17, 18, 21, 22, 23, 25, 26, 37, 38})
        for (const std::string& i : items)
            EXPECT_NE(operationCodeOfItem(i), code) << i;
    // Every code stays below 100, so two characters hold it.
    for (int32_t f = 0; f <= 4; ++f)
        for (int i = 0; i < operationCount(f); ++i)
            EXPECT_LT(operationAt(f, i).code, 100);
}

TEST(OperationTables, PositionOutsideTheTableGivesTheFirstEntry)
{
    // Position 57 is the last of 58 entries. From 58 on, and below 0, the first entry of the same
    // family is returned, so a bad position still gives a usable operation.
    EXPECT_EQ(operationAt(0, 57).code, 77);
    EXPECT_EQ(operationAt(0, 58).code, 24);
    EXPECT_STREQ(operationAt(0, 58).name, "ЭХО-ТЕСТ     ");
    EXPECT_EQ(operationAt(0, 58).shown, 1);
    EXPECT_EQ(operationAt(2, 7).code, 24);
    EXPECT_EQ(operationAt(3, -1).code, 1);
}

TEST(OperationTables, FamilyOfPinpadType)
{
    EXPECT_EQ(pinpadFamilyOfType("unipos", 0), 1);
    EXPECT_EQ(pinpadFamilyOfType("nlkvip", 0), 2);
    EXPECT_EQ(pinpadFamilyOfType("nlkbase", 0), 2);
    EXPECT_EQ(pinpadFamilyOfType("orvena", 0), 3);
    EXPECT_EQ(pinpadFamilyOfType("castles", 0), 4);
    // The second argument is the family to keep, but it counts only when the type is empty or
    // null. A type without a family of its own, such as ipp320, gives 0 even if the family was 3.
    EXPECT_EQ(pinpadFamilyOfType("ipp320", 3), 0);
    EXPECT_EQ(pinpadFamilyOfType("", 3), 3);
    EXPECT_EQ(pinpadFamilyOfType(nullptr, 2), 2);
    // Text shorter than two characters is accepted: one digit is read as it is, and an empty item
    // gives 0.
    EXPECT_EQ(operationCodeOfItem("7"), 7);
    EXPECT_EQ(operationCodeOfItem(""), 0);
}

TEST(OperationListRefill, FamilyFromTheSessionAndTheSessionReleased)
{
    struct Case {
        const char* type;
        size_t items;
        const char* first;
    };
    for (const Case& c : {Case{"nlkbase", 7, "24.ПРОВ.СОЕДИН"}, Case{"nlkvip", 7, "24.ПРОВ.СОЕДИН"},
                          Case{"unipos", 28, "01.ОПЛАТА"}, Case{"orvena", 6, "01.ОПЛАТА"},
                          Case{"castles", 44, "24.ЭХО-ТЕСТ     "}, Case{"ipp320", 44, "24.ЭХО-ТЕСТ     "}}) {
        SCOPED_TRACE(c.type);
        // A new Host for each type gives an empty call list and no family left over from the type
        // before.
        Host h;
        h.lib.pinpadType = c.type;
        // An old item that must be gone afterwards; if the refill only appended, the size would be
        // one too large.
        h.list().addItem("99.OLD");
        h.refill();
        ASSERT_EQ(h.list().items().size(), c.items);
        EXPECT_EQ(h.list().items().front(), c.first);
        EXPECT_EQ(h.list().selection(), 0);
        EXPECT_EQ(h.refreshes, 1);
        // The type can be asked for only while session 7 is open, so its release has to come last.
        // The first release, with id 0, is made although no session exists yet.
        EXPECT_THAT(h.lib.calls,
                    ElementsAre("vaReleaseInstance(0)", "vaInitInstance(/cfg/payvantor.cfg)", "vaGetInfo(7)",
                                "vaGetErrorDescription(999001)", "vaReleaseInstance(7)"));
        EXPECT_EQ(h.lib.openSessions, 0);
        EXPECT_EQ(h.session.id(), 0);
        EXPECT_EQ(h.log.text(), "INFO:TMS1,T0001,4000,\n");
    }
}

TEST(OperationListRefill, FailedSessionKeepsTheFamilyAndShowsTheError)
{
    Host h;
    // Set after the Host is built, so that the Host has saved the earlier family and restores it.
    setPinpadFamily(PINPAD_FAMILY_ORVENA);
    // Id 0 is the library's sign of failure. No info or type is then asked for, so the log stays
    // empty and the orvena family with its 6 items remains.
    h.lib.sessionId = 0;
    h.refill();
    EXPECT_EQ(h.list().items().size(), 6u);
    const auto boxes = pv::dlg::messageBoxRecords();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Ошибка создания сессии = 901(CONFIG ERROR)!");
    EXPECT_THAT(h.lib.calls, ElementsAre("vaReleaseInstance(0)", "vaInitInstance(/cfg/payvantor.cfg)",
                                         "vaGetLastError", "vaGetErrorDescription(901)", "vaReleaseInstance(0)"));
    EXPECT_EQ(h.log.text(), "");
}

TEST(OperationListRefill, FailedSessionAtStartOffersTheDefaultTable)
{
    Host h;
    // No family is set here, so the process still has its default one, and a failed session offers
    // that table's 44 items.
    h.lib.sessionId = 0;
    h.refill();
    EXPECT_EQ(h.list().items().size(), 44u);
}

TEST(OperationListRefill, NoTypeTextKeepsTheFamily)
{
    Host h;
    setPinpadFamily(PINPAD_FAMILY_NLK);
    // The session opens, but the type comes back as null. The family stays as set, with 7 items,
    // and the session must still be released.
    h.lib.pinpadTypeNull = true;
    h.refill();
    EXPECT_EQ(h.list().items().size(), 7u);
    EXPECT_EQ(h.lib.openSessions, 0);
}
