/*
 * Pins down how the fields of the request form become one line of request text. formWorkingValues
 * normalises the amount, reference and condition code, planRequest picks the request class and its
 * texts from protocol and operation, and composeRequest renders the plan and keeps the result in
 * lastRequest. The fields object is passed along and changed on the way, so several tests check
 * what is left in it as well as what is returned. Password requests take a separate path, fed by
 * the parameters of a dialog.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kassomat/CDlgPasswd.h"
#include "kassomat/RequestComposer.h"
#include "prot/impl/ecr/simple/EcrDataRequest15.h"
#include "prot/impl/ecr/simple/EcrDataRequest17.h"
#include "prot/impl/ecr/simple/EcrDataRequestFull.h"

using namespace kassomat;
using ::testing::ElementsAre;
using Texts = std::vector<std::string>;

namespace {

// The protocol is stored as an index counted from 11, so 15 becomes 4. Fields not set here keep
// their defaults, and the expected amount "101" and condition code " 9" in later tests come from
// those.
EcrRequestFields fields(int protocol, int32_t op)
{
    EcrRequestFields f;
    f.protocolIndex = protocol - 11;
    f.operation = op;
    f.rrn = "45678";
    return f;
}

// The reference that rrn "45678" leads to: seven zeros in front of five digits make twelve
// characters.
const std::string R = "000000045678";

} // namespace

TEST(RequestWorkingValues, AmountLosesLeadingZeros)
{
    EcrRequestFields f = fields(15, 1);
    // The function also writes the stripped amount back into its argument. "000" leaves an empty
    // field while the working value falls back to "0", so the two differ in this case.
    f.amount = "000";
    EXPECT_EQ(formWorkingValues(f).amount, "0");
    EXPECT_EQ(f.amount, "");
    f.amount = "0101";
    EXPECT_EQ(formWorkingValues(f).amount, "101");
    EXPECT_EQ(f.amount, "101");
    f.amount = "";
    EXPECT_EQ(formWorkingValues(f).amount, "0");
}

TEST(RequestWorkingValues, ReferenceIsTwelveCharacters)
{
    EcrRequestFields f = fields(15, 2);
    f.rrn = "00045678";
    EXPECT_EQ(formWorkingValues(f).reference, "000000045678");
    EXPECT_EQ(f.rrn, "45678");

    // Operation 71 yields the same padded reference as operation 2, but leaves the rrn field as
    // entered.
    f = fields(15, 71);
    f.rrn = "00045678";
    EXPECT_EQ(formWorkingValues(f).reference, "000000045678");
    EXPECT_EQ(f.rrn, "00045678");

    f = fields(15, 2);
    // A reference of nothing but zeros counts as absent and is not padded to twelve zeros. One
    // longer than twelve characters passes through uncut.
    f.rrn = "000";
    EXPECT_EQ(formWorkingValues(f).reference, "");
    f.rrn = "1234567890123";
    EXPECT_EQ(formWorkingValues(f).reference, "1234567890123");
    f.rrn = "42\n";
    EXPECT_EQ(formWorkingValues(f).reference, "00000000042");
}

TEST(RequestWorkingValues, ConditionCodeTwoCharacters)
{
    // The last two digits decide, and a leading zero turns into a blank: "109" and "1009" both end
    // in "09" and give " 9", as does a lone "9".
    for (const char* in : {"109", "09", "9", "1009"}) {
        EcrRequestFields f = fields(17, 1);
        f.condCode = in;
        EXPECT_EQ(formWorkingValues(f).condCode, " 9") << in;
    }
    EcrRequestFields f = fields(17, 1);
    f.condCode = "42";
    EXPECT_EQ(formWorkingValues(f).condCode, "42");
    f.condCode = "";
    EXPECT_EQ(formWorkingValues(f).condCode, " 0");
}

TEST(RequestPlan, TextsByOperation)
{
    // One row of input fields and the three texts expected for protocol 15. An unused position
    // stays an empty string, so the list always has three entries.
    struct Case {
        int32_t op;
        const char* hash;
        const char* qr;
        bool orderId;
        Texts texts;
    };
    // A hash is marked with a leading n and QR data with a leading q. Which one wins depends on
    // the operation: with both set, operations 1 and 9 take the hash and operation 2 takes the QR
    // data. Operation 1 ignores QR data even without a hash, and adds the order id only when the
    // hash is empty and useOrderId is set. Operations 73 and 74 use the same two texts, but 74
    // puts the reference before them.
    const Case cases[] = {
        {1, "H", "", false, {"nH", R, ""}},
        {1, "H", "X", true, {"nH", R, ""}},
        {1, "", "", true, {R, "dB2001-20012-00867028", ""}},
        {1, "", "X", false, {R, "", ""}},
        {2, "H", "X", false, {"qX", R, ""}},
        {3, "H", "", false, {"nH", R, ""}},
        {22, "", "", false, {R, "", ""}},
        {23, "", "X", false, {"qX", R, ""}},
        {9, "H", "X", false, {"nH", R, ""}},
        {10, "", "X", false, {R, "", ""}},
        {43, "H", "X", false, {sampleTrackText(), "", ""}},
        {71, "H", "X", false, {R, "", ""}},
        {73, "", "", false, {"e51", "b332700010001100000000090", ""}},
        {74, "", "", false, {R, "e51", "b332700010001100000000090"}},
        {14, "H", "", false, {"", "", ""}},
        {4, "", "X", false, {"qX", "", ""}},
    };
    for (const Case& c : cases) {
        // Adds the operation to each failure message, since all rows fail at the same source
        // lines. Rows that share an operation have to be told apart by the texts printed.
        SCOPED_TRACE(c.op);
        EcrRequestFields f = fields(15, c.op);
        f.hash = c.hash;
        f.qrData = c.qr;
        f.useOrderId = c.orderId;
        const EcrRequestPlan p = planRequest(f);
        EXPECT_EQ(p.cls, RequestClass::Std15);
        EXPECT_EQ(p.texts, c.texts);
    }
}

TEST(RequestPlan, ClassAndArgumentsByProtocol)
{
    EcrRequestFields f = fields(11, 2);
    EcrRequestPlan p = planRequest(f);
    EXPECT_EQ(p.cls, RequestClass::Simple);
    EXPECT_THAT(p.texts, ElementsAre(R));

    // For protocol 12 the reference fills both texts of operation 2, while operation 1 with a hash
    // sends the hash text alone.
    f = fields(12, 2);
    p = planRequest(f);
    EXPECT_EQ(p.cls, RequestClass::Full);
    EXPECT_THAT(p.texts, ElementsAre(R, R));
    f = fields(12, 1);
    f.hash = "H";
    EXPECT_THAT(planRequest(f).texts, ElementsAre("nH"));

    // Protocols 13 and 14 share the Full class with 12 but carry no texts at all, so even a hash
    // that is set has no effect.
    for (int proto : {13, 14}) {
        for (int32_t op : {1, 2, 73}) {
            f = fields(proto, op);
            f.hash = "H";
            p = planRequest(f);
            EXPECT_EQ(p.cls, RequestClass::Full);
            EXPECT_TRUE(p.texts.empty());
            EXPECT_EQ(p.amount, "101");
        }
    }

    // These operations take two texts under protocol 16, the reference being the second. The
    // currency passes through unchanged, trailing blanks included.
    for (int32_t op : {2, 3, 10, 60, 71, 75, 76}) {
        f = fields(16, op);
        f.currency = "978 EUR  ";
        p = planRequest(f);
        EXPECT_EQ(p.cls, RequestClass::Multi16);
        EXPECT_EQ(p.currency, "978 EUR  ");
        EXPECT_EQ(p.texts.size(), 2u) << op;
        EXPECT_EQ(p.texts[1], R);
    }
    f = fields(16, 1);
    EXPECT_THAT(planRequest(f).texts, ElementsAre(R));

    // The four texts of protocol 17 have fixed places: the discount comes first and the condition
    // code last. Switching the condition code off empties its place but does not remove it, so the
    // others do not shift.
    f = fields(17, 2);
    f.currency = "643 РУБ  ";
    p = planRequest(f);
    EXPECT_EQ(p.cls, RequestClass::Nordax17);
    EXPECT_EQ(p.currency, "643 РУБ  ");
    EXPECT_THAT(p.texts, ElementsAre("", R, R, " 9"));
    f.useCondCode = false;
    EXPECT_THAT(planRequest(f).texts, ElementsAre("", R, R, ""));

    // Protocol 18 gives index 7, which has no request class. composeRequest answers such a plan
    // with an empty text.
    f = fields(18, 1);
    EXPECT_EQ(planRequest(f).cls, RequestClass::None);
}

TEST(RequestPlan, DiscountOnlyForCashOut)
{
    EcrRequestFields f = fields(17, 14);
    f.discount = "C123";
    EXPECT_THAT(planRequest(f).texts, ElementsAre("C123", "", R, " 9"));
    // Here the discount is filled in but must not be sent: its place stays empty for each of these
    // operations.
    for (int32_t op : {1, 2, 3, 9, 10, 4}) {
        f = fields(17, op);
        f.discount = "C123";
        EXPECT_EQ(planRequest(f).texts[0], "") << op;
    }
    f = fields(17, 14);
    f.discount = "";
    EXPECT_EQ(planRequest(f).texts[0], "");
}

TEST(RequestCompose, LinesOfTheRequestClasses)
{
    // The amount stands third in the text although the constructor takes it fourth: (98, 2, 1,
    // "101") is written as 98 2 101 1. Empty texts at the end leave no trailing blanks, and
    // composeRequest adds the line feed.
    EcrRequestFields f = fields(15, 1);
    f.hash = "H";
    prot::impl::ecr::simple::EcrDataRequest15 expected(98, 1, 1, "101", "nH", R.c_str(), "");
    EXPECT_EQ(composeRequest(f), "98 1 101 1 nH 000000045678\n");
    EXPECT_EQ(f.lastRequest, std::string(expected.getRequestString()) + "\n");

    f = fields(15, 73);
    EXPECT_EQ(composeRequest(f), "98 73 101 1 e51 b332700010001100000000090\n");

    f = fields(15, 2);
    f.qrData = "X";
    EXPECT_EQ(composeRequest(f), "98 2 101 1 qX 000000045678\n");

    f = fields(13, 2);
    f.hash = "H";
    prot::impl::ecr::simple::EcrDataRequestFull full(98, 2, 1, "101");
    EXPECT_EQ(composeRequest(f), std::string(full.getRequestString()) + "\n");

    f = fields(17, 14);
    f.discount = "C123";
    prot::impl::ecr::simple::EcrDataRequest17 r17;
    r17.setFieldsCd(98, 14, 1, "643", "101", "C123", "", R.c_str(), " 9");
    EXPECT_EQ(composeRequest(f), std::string(r17.getRequestString()) + "\n");

    // Without a request class nothing is composed, and the text of the previous request must
    // survive.
    f = fields(18, 1);
    f.lastRequest = "kept\n";
    EXPECT_EQ(composeRequest(f), "");
    EXPECT_EQ(f.lastRequest, "kept\n");
}

TEST(RequestCompose, GuestsSuffixOnlyForPurchase)
{
    EcrRequestFields f = fields(15, 1);
    f.useGuests = true;
    f.guests = 3;
    // requestLine gives the bare line, so the suffix shows up between it and the line feed. It
    // needs both operation 1 and useGuests; the two cases below each lack one of them.
    const std::string line = requestLine(planRequest(f));
    EXPECT_EQ(composeRequest(f), line + "{#guest=3}\n");

    f = fields(15, 2);
    f.useGuests = true;
    f.guests = 3;
    EXPECT_EQ(composeRequest(f), requestLine(planRequest(f)) + "\n");

    f = fields(15, 1);
    f.guests = 3;
    EXPECT_EQ(composeRequest(f).find("{#guest"), std::string::npos);
}

TEST(RequestCompose, GetInfoReturnsThePreviousText)
{
    EcrRequestFields f = fields(15, 2);
    const std::string before = composeRequest(f);
    // Operation 77 hands back the stored text before any field is normalised, which is why the
    // amount keeps its leading zeros.
    f.operation = 77;
    f.amount = "0055";
    EXPECT_EQ(composeRequest(f), before);
    EXPECT_EQ(f.lastRequest, before);
    EXPECT_EQ(f.amount, "0055");
}

TEST(RequestCompose, PasswordRequestFromTheDialog)
{
    EcrRequestFields f = fields(16, 1);  // the protocol is not consulted
    CDlgPasswd dlg;
    EXPECT_EQ(composePasswordRequest(f, dlg.params()),
              "98 43 0 1 [\"ВВОД ПАРОЛЯ:\" 0 0 4 8 \"9A0C3B7E5D21C8E4\"]\n");
    EXPECT_EQ(f.lastRequest, "98 43 0 1 [\"ВВОД ПАРОЛЯ:\" 0 0 4 8 \"9A0C3B7E5D21C8E4\"]\n");

    PasswordParams p = dlg.params();
    // A title of 64 characters is replaced by the default one, while 63 characters are still sent.
    // The numbers after the title are format, hash algorithm, minimum and maximum length, here 1 2
    // 6 12.
    p.title = std::string(64, 'T');
    p.format = 1;
    p.hashAlgorithm = 2;
    p.lenMin = 6;
    p.lenMax = 12;
    EXPECT_EQ(composePasswordRequest(f, p), "98 43 0 1 [\"ВВОД ПАРОЛЯ:\" 1 2 6 12 \"9A0C3B7E5D21C8E4\"]\n");
    p.title = std::string(63, 'T');
    EXPECT_NE(composePasswordRequest(f, p).find(p.title), std::string::npos);
    // A Salt1 that is too long gives way to the request's own fallback.
    p.salt1 = std::string(64, 'A');
    EXPECT_EQ(composePasswordRequest(f, p).find(p.salt1), std::string::npos);
}

TEST(RequestCompose, PasswordDialogOkComposesExitComposesNothing)
{
    EcrRequestFields f = fields(15, 43);
    f.lastRequest = "98 1 101 1\n";
    // The hook acts on the dialog when it is shown, so the modal call ends without a user.
    // Cancelling must be told apart from an empty text, hence nullopt, and lastRequest stays as it
    // was.
    CDialog::setShowHook([](CDialog& d) { d.window().click(pv::dlg::IDCANCEL); });
    EXPECT_EQ(askPasswordRequest(f, nullptr), std::nullopt);
    EXPECT_EQ(f.lastRequest, "98 1 101 1\n");

    CDialog::setShowHook([](CDialog& d) {
        d.window().control(CDlgPasswd::IDC_TITLE)->setText("PIN:");
        d.window().click(pv::dlg::IDOK);
    });
    const std::optional<std::string> text = askPasswordRequest(f, nullptr);
    // The hook is static and would act on the dialogs of later tests. It is taken out before the
    // ASSERT, which leaves the function when it fails.
    CDialog::setShowHook(nullptr);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, "98 43 0 1 [\"PIN:\" 0 0 4 8 \"9A0C3B7E5D21C8E4\"]\n");
    EXPECT_EQ(f.lastRequest, *text);
}
