/*
 * Runs requests through the builder methods of VantorReqParams and compares what a request holds
 * afterwards with expected values. A test writes earlier transactions into the transaction file,
 * puts a request into the main session and calls a builder with session id 0. The builder looks
 * for a matching record and changes that same request in place, so the pointer kept from
 * putRequest shows the result. The records have to be in the file before the builder runs.
 * Time-outs, failures and the choice of builder by pin-pad type are tested after the tables.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "payvantor/app/tests/params/ParamsFixture.h"
#include "prot/base/AReceipt.h"

using namespace prot::base;
using Builder = bool (payvantor::app::VantorReqParams::*)(int32_t);
using payvantor::app::VantorReqParams;

namespace {

class ReqParams : public pvtest::ParamsFixture {
protected:
    // What the request must hold after the builder. A value equal to the one sent shows a field
    // left alone, a different one shows that a record or a rule of the builder replaced it.
    struct Expect {
        // May differ from the op sent: a cancel sent as 2 is expected as 3 where the builder turns
        // it into a refund.
        int32_t op;
        int32_t receiptId;
        const char* amount;
        const char* origAmount;
        // Requests are sent with cash register 1, so another number in a row comes from a record.
        int32_t ecrId;
        const char* rrn;
    };
    struct Case {
        const char* name;
        Builder builder;
        // Set on a runtime made for this row, so a mode such as "vantor.pinpad.op.void" does not
        // leak into the next row.
        std::map<std::string, std::string> props;
        int32_t op;
        const char* rrn;
        int32_t receiptId;
        Expect want;
    };
    // Each case's request (the amount given, cash register 1) through its
    // builder, against the records in the transaction file.
    void expectCases(const std::vector<Case>& cases, const char* amount = "100") {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // A new runtime for each row starts without the properties of earlier rows and with an
            // empty list of recorded calls, which the last check of the loop relies on.
            pvtest::SessRuntimeDouble caseRt;
            for (const auto& kv : c.props)
                caseRt.setProperty(kv.first.c_str(), kv.second.c_str());
            VantorReqParams b(&caseRt, disp.get());
            auto req = putRequest(mainSess.get(), c.op, c.rrn, c.receiptId, amount, 1);
            // Session id 0 stands for the main session. The inner brackets are needed because the
            // call operator binds more tightly than the member pointer operator.
            EXPECT_TRUE((b.*c.builder)(0));
            EXPECT_EQ(req->getReqType(), c.want.op);
            // Receipt numbers are compared as text of twelve digits: 77 has two, so ten zeros go
            // in front and "000000000077" is expected. An int32_t takes at most eleven characters
            // with its sign, so the subtraction cannot go below zero.
            EXPECT_EQ(req->getReceiptIdStr(), std::string(12 - std::to_string(c.want.receiptId).size(), '0') +
                                                  std::to_string(c.want.receiptId));
            EXPECT_EQ(req->getAmount(), c.want.amount);
            // An original amount never set keeps its initial "0".
            EXPECT_EQ(req->getOrigAmount(), *c.want.origAmount ? c.want.origAmount : "0");
            EXPECT_EQ(req->getReqEcrId(), c.want.ecrId);
            EXPECT_EQ(req->getRrn(), c.want.rrn);
            // A builder that succeeds must record nothing at the runtime; an error code would show
            // up here.
            EXPECT_TRUE(caseRt.calls().empty());
        }
    }
};

// The earlier transactions of the table below.
const std::vector<std::map<int, std::string>> kRecords = {
    {{F_ECRID, "7"}, {F_ECRRNMB, "77"}, {F_AMOUNT, "5000"}, {F_INVNMB, "300"}, {F_RRN, "4715029"}},
    {{F_ECRID, "8"}, {F_ECRRNMB, "12"}, {F_AMOUNT, "6000"}, {F_INVNMB, "12"}, {F_RRN, "1112223334445"}},
    {{F_ECRID, "9"}, {F_ECRRNMB, "55"}, {F_AMOUNT, "7000"}, {F_INVNMB, "401"}, {F_RRN, "0000047"}},
};

// The RRN is searched without its leading zeros in the first rows: "000004715029" finds the record
// with "4715029" and takes 77, 5000 and 7 from it. "000004715028" finds none, and the receipt
// number becomes 99999 instead of the 5 sent. "000000471502" leaves six digits, too few for a
// search by RRN, so receipt number 12 is searched and gives 6000 and 8.
TEST_F(ReqParams, BuildersByFamily) {
    // Requests carry amount "100", cash register 1 and no original amount
    // unless an earlier transaction is found.
    const std::vector<Case> cases = {
        {"hypercom void by RRN, no record", &VantorReqParams::createReqParamsHypercom, {}, 2, "000004715028", 5,
         {2, 99999, "100", "", 1, "000004715028"}},
        {"hypercom void by RRN, record", &VantorReqParams::createReqParamsHypercom, {}, 2, "000004715029", 5,
         {2, 77, "5000", "", 7, "000004715029"}},
        {"hypercom short RRN: by receipt number", &VantorReqParams::createReqParamsHypercom, {}, 2,
         "000000471502", 12, {2, 12, "6000", "", 8, "000000471502"}},
        {"hypercom refund untouched", &VantorReqParams::createReqParamsHypercom, {}, 3, "000004715029", 5,
         {3, 5, "100", "", 1, "000004715029"}},
        {"yarus technical void by receipt", &VantorReqParams::createReqParamsYarus, {}, 27, "", 77,
         {27, 77, "5000", "", 7, ""}},
        {"castles void of a completion (op 38)", &VantorReqParams::createReqParamsCastles, {}, 38, "", 77,
         {38, 77, "5000", "", 7, ""}},
        {"hypercom op 38 not in its set", &VantorReqParams::createReqParamsHypercom, {}, 38, "", 77,
         {38, 77, "100", "", 1, ""}},
        {"nlkvip op 27 unchanged", &VantorReqParams::createReqParamsNlkvip, {}, 27, "", 77,
         {27, 77, "100", "", 1, ""}},
        {"nlkvip void by receipt", &VantorReqParams::createReqParamsNlkvip, {}, 59, "", 77,
         {59, 77, "5000", "", 7, ""}},
        {"ingenico rrn mode, 13 characters", &VantorReqParams::createReqParamsIngNew,
         {{"vantor.pinpad.op.void", "rrn"}}, 2, "001112223334445", 12, {2, 12, "100", "", 1, "001112223334445"}},
        {"ingenico rrn mode, 7 characters", &VantorReqParams::createReqParamsIngNew,
         {{"vantor.pinpad.op.void", "rrn"}}, 2, "4715029", 5, {2, 300, "100", "", 7, "4715029"}},
        {"ingenico invnmb mode by default", &VantorReqParams::createReqParamsIngNew, {}, 59, "", 401,
         {59, 401, "100", "", 9, ""}},
        {"ingenico refund unchanged", &VantorReqParams::createReqParamsIngNew, {}, 3, "", 12,
         {3, 12, "100", "", 1, ""}},
        {"ingenico op 60 unchanged", &VantorReqParams::createReqParamsIngNew, {}, 60, "", 12,
         {60, 12, "100", "", 1, ""}},
        {"unipos void by RRN, no record: refund", &VantorReqParams::createReqParamsUnipos, {}, 2, "4715028", 5,
         {3, 5, "100", "", 1, "4715028"}},
        {"unipos void by RRN, no record, refund_as_void", &VantorReqParams::createReqParamsUnipos,
         {{"vantor.pinpad.op.refund_as_void", "1"}}, 2, "4715028", 5, {2, 5, "100", "", 1, "4715028"}},
        // Only a cancel becomes a refund: a completion (a charge) and a
        // technical cancel go as themselves.
        {"unipos completion by RRN, no record: stays", &VantorReqParams::createReqParamsUnipos, {}, 10, "4715028", 5,
         {10, 5, "100", "", 1, "4715028"}},
        {"unipos technical void by RRN, no record: stays", &VantorReqParams::createReqParamsUnipos, {}, 27,
         "4715028", 5, {27, 5, "100", "", 1, "4715028"}},
        {"unipos void of the last by RRN, no record: refund", &VantorReqParams::createReqParamsUnipos, {}, 59,
         "4715028", 5, {3, 5, "100", "", 1, "4715028"}},
        {"unipos void by RRN, record", &VantorReqParams::createReqParamsUnipos, {}, 2, "4715029", 5,
         {2, 77, "100", "5000", 1, "4715029"}},
        {"unipos void by receipt", &VantorReqParams::createReqParamsUnipos, {}, 60, "", 55,
         {60, 55, "100", "7000", 9, "0000047"}},
        {"orvena RRN untrimmed, by RRN", &VantorReqParams::addAdditionalParametersToRequest,
         {{"vantor.pinpad.type", "orvena"}}, 2, "0000047", 5, {2, 55, "100", "7000", 1, "0000047"}},
        {"orvena RRN not found: refund", &VantorReqParams::addAdditionalParametersToRequest,
         {{"vantor.pinpad.type", "orvena"}}, 2, "0000048", 5, {3, 5, "100", "", 1, "0000048"}},
        {"orvena completion, RRN not found: stays", &VantorReqParams::addAdditionalParametersToRequest,
         {{"vantor.pinpad.type", "orvena"}}, 10, "0000048", 5, {10, 5, "100", "", 1, "0000048"}},
        {"orvena technical void, RRN not found: stays", &VantorReqParams::addAdditionalParametersToRequest,
         {{"vantor.pinpad.type", "orvena"}}, 27, "0000048", 5, {27, 5, "100", "", 1, "0000048"}},
        // Orvena has no cancel 60: its driver refuses it as sent.
        {"orvena void by RRN (60), RRN not found: stays", &VantorReqParams::addAdditionalParametersToRequest,
         {{"vantor.pinpad.type", "orvena"}}, 60, "0000048", 5, {60, 5, "100", "", 1, "0000048"}},
        {"nlkbase RRN trimmed: by receipt", &VantorReqParams::addAdditionalParametersToRequest,
         {{"vantor.pinpad.type", "nlkbase"}}, 2, "0000047", 55, {2, 55, "100", "", 9, "0000047"}},
        {"nlkbase RRN not found stays a void", &VantorReqParams::addAdditionalParametersToRequest,
         {{"vantor.pinpad.type", "nlkbase"}}, 2, "4715028", 5, {2, 5, "100", "", 1, "4715028"}},
    };
    // In rrn mode createReqParamsIngNew takes F_INVNMB as the receipt number: RRN "4715029" turns
    // 5 into 300, not 77. An RRN of thirteen digits after its zeros leaves the request alone,
    // though a record holds those digits. With type "orvena" the RRN "0000047" is searched as it
    // stands; with "nlkbase" its zeros go, two digits remain and receipt 55 is searched instead.
    writeTrans(kRecords);
    // The amount 100 tells the builders apart. For an RRN that is found, createReqParamsHypercom
    // replaces it by the record's 5000, createReqParamsIngNew keeps it, and createReqParamsUnipos
    // keeps it and puts 5000 into the original amount. By receipt 55 createReqParamsUnipos also
    // takes over cash register 9 and RRN "0000047"; by RRN it leaves cash register 1.
    expectCases(cases);
}

// A record found that lacks a number (an Orvena record holds no receipt
// number, a record may hold no invoice number or cash-register number):
// the request keeps the value of its line, never an empty value read as 0.
TEST_F(ReqParams, NumbersTheRecordLacksKeepTheLinesValues) {
    // Receipt 26 goes with the search by RRN and 31 with the search by receipt. A result of 0
    // would show a missing field taken over, and 99999 or op 3 a record not found. The row with
    // RRN "12" keeps op 2 because so short an RRN makes createReqParamsUnipos search by receipt
    // 31.
    const std::vector<Case> cases = {
        {"orvena void by RRN", &VantorReqParams::addAdditionalParametersToRequest,
         {{"vantor.pinpad.type", "orvena"}}, 2, "123456789012", 26, {2, 26, "100", "", 1, "123456789012"}},
        {"nlkbase void by RRN", &VantorReqParams::addAdditionalParametersToRequest,
         {{"vantor.pinpad.type", "nlkbase"}}, 2, "123456789012", 26, {2, 26, "100", "", 1, "123456789012"}},
        {"orvena void by receipt", &VantorReqParams::addAdditionalParametersToRequest,
         {{"vantor.pinpad.type", "orvena"}}, 2, "", 31, {2, 31, "100", "", 1, ""}},
        {"hypercom void by RRN", &VantorReqParams::createReqParamsHypercom, {}, 2, "123456789012", 26,
         {2, 26, "100", "", 1, "123456789012"}},
        {"castles void by receipt", &VantorReqParams::createReqParamsCastles, {}, 2, "", 31,
         {2, 31, "100", "", 1, ""}},
        {"unipos void by RRN", &VantorReqParams::createReqParamsUnipos, {}, 2, "123456789012", 26,
         {2, 26, "100", "", 1, "123456789012"}},
        {"unipos void by receipt", &VantorReqParams::createReqParamsUnipos, {}, 2, "12", 31, {2, 31, "100", "", 1, "12"}},
        {"ingenico ecrnmb", &VantorReqParams::createReqParamsIngNew, {{"vantor.pinpad.op.void", "ecrnmb"}}, 2, "", 31,
         {2, 31, "100", "", 1, ""}},
        {"ingenico rrn", &VantorReqParams::createReqParamsIngNew, {{"vantor.pinpad.op.void", "rrn"}}, 2,
         "123456789012", 26, {2, 26, "100", "", 1, "123456789012"}},
    };
    // One record holds only its RRN, the other only its receipt number (and
    // a cash-register number that is no number).
    writeTrans({{{F_RRN, "123456789012"}}, {{F_ECRRNMB, "31"}, {F_ECRID, "x"}}});
    expectCases(cases);
}

// A completion charges what a pre-authorisation approved: it takes its
// amount and numbers only from a record whose code approves, the approving
// one where several match; a refused (996) or declined (005) one is as no
// record. A cancel takes any record, a refused answer's too.
TEST_F(ReqParams, CompletionTakesOnlyAnApprovedRecord) {
    // The refused record stands before the approved one and shares its numbers, so the two kinds
    // of search part here: a cancel (op 2) of receipt 31 takes the first match with 20000 and cash
    // register 7, while a completion (op 10) passes over it and takes 10000 and 9.
    writeTrans({
        // A refused pre-authorisation, then the approved one of the same
        // numbers.
        {{F_RESCOD, "996"}, {F_RESCODTBX, "996"}, {F_ECRID, "7"}, {F_ECRRNMB, "31"}, {F_AMOUNT, "20000"},
         {F_INVNMB, "31"}, {F_RRN, "4715031"}},
        {{F_RESCOD, "000"}, {F_RESCODTBX, "000"}, {F_ECRID, "9"}, {F_ECRRNMB, "31"}, {F_AMOUNT, "10000"},
         {F_INVNMB, "31"}, {F_RRN, "4715031"}},
        // A declined one.
        {{F_RESCOD, "005"}, {F_RESCODTBX, "005"}, {F_ECRID, "8"}, {F_ECRRNMB, "32"}, {F_AMOUNT, "15000"},
         {F_INVNMB, "32"}, {F_RRN, "4715032"}},
        // An approved one alone.
        {{F_RESCOD, "000"}, {F_RESCODTBX, "000"}, {F_ECRID, "6"}, {F_ECRRNMB, "33"}, {F_AMOUNT, "12000"},
         {F_INVNMB, "33"}, {F_RRN, "4715033"}},
    });
    // F_INVNMB and F_ECRRNMB are equal within each of these records, so a receipt number finds the
    // same record in this mode as in the default one.
    const std::map<std::string, std::string> ecrnmb = {{"vantor.pinpad.op.void", "ecrnmb"}};
    const std::map<std::string, std::string> nlk = {{"vantor.pinpad.type", "nlkbase"}};
    const std::map<std::string, std::string> orvena = {{"vantor.pinpad.type", "orvena"}};
    const auto ing = &VantorReqParams::createReqParamsIngNew;
    const auto castles = &VantorReqParams::createReqParamsCastles;
    const auto unipos = &VantorReqParams::createReqParamsUnipos;
    const auto additional = &VantorReqParams::addAdditionalParametersToRequest;
    // A completion by receipt 32 meets the declined record alone and leaves the request as sent,
    // with an empty amount and cash register 1. By RRN without a usable record,
    // createReqParamsCastles sets receipt 99999, while createReqParamsUnipos keeps the 5 sent.
    const std::vector<Case> cases = {
        {"ingenico completion after a declined one", ing, {}, 10, "", 32, {10, 32, "", "", 1, ""}},
        {"ingenico completion after a refused one: the approved one", ing, {}, 10, "", 31, {10, 31, "10000", "", 9, ""}},
        {"ingenico completion of an approved one", ing, {}, 10, "", 33, {10, 33, "12000", "", 6, ""}},
        {"ingenico cancel of a refused one", ing, {}, 2, "", 31, {2, 31, "20000", "", 7, ""}},
        {"ingenico cancel of a declined one", ing, {}, 2, "", 32, {2, 32, "15000", "", 8, ""}},
        {"ingenico ecrnmb completion after a declined one", ing, ecrnmb, 10, "", 32, {10, 32, "", "", 1, ""}},
        {"ingenico ecrnmb completion: the approved one", ing, ecrnmb, 10, "", 31, {10, 31, "10000", "", 9, ""}},
        {"ingenico ecrnmb cancel of a refused one", ing, ecrnmb, 2, "", 31, {2, 31, "20000", "", 7, ""}},
        {"castles completion after a declined one", castles, {}, 10, "", 32, {10, 32, "", "", 1, ""}},
        {"castles completion: the approved one", castles, {}, 10, "", 31, {10, 31, "10000", "", 9, ""}},
        {"castles completion by RRN after a declined one", castles, {}, 10, "4715032", 5,
         {10, 99999, "", "", 1, "4715032"}},
        {"castles completion by RRN: the approved one", castles, {}, 10, "4715031", 5,
         {10, 31, "10000", "", 9, "4715031"}},
        {"castles technical void of a refused one", castles, {}, 27, "", 31, {27, 31, "20000", "", 7, ""}},
        {"castles cancel of the last, refused", castles, {}, 59, "", 31, {59, 31, "20000", "", 7, ""}},
        {"hypercom completion after a declined one", &VantorReqParams::createReqParamsHypercom, {}, 10, "", 32,
         {10, 32, "", "", 1, ""}},
        {"yarus completion: the approved one", &VantorReqParams::createReqParamsYarus, {}, 10, "", 31,
         {10, 31, "10000", "", 9, ""}},
        {"nlkvip completion after a declined one", &VantorReqParams::createReqParamsNlkvip, {}, 10, "", 32,
         {10, 32, "", "", 1, ""}},
        {"unipos completion by RRN after a declined one", unipos, {}, 10, "4715032", 5, {10, 5, "", "", 1, "4715032"}},
        {"unipos completion by RRN: the approved one", unipos, {}, 10, "4715031", 5,
         {10, 31, "", "10000", 1, "4715031"}},
        {"unipos completion by receipt after a declined one", unipos, {}, 10, "", 32, {10, 32, "", "", 1, ""}},
        {"unipos cancel by RRN of a refused one", unipos, {}, 2, "4715031", 5, {2, 31, "", "20000", 1, "4715031"}},
        {"nlk completion by receipt after a declined one", additional, nlk, 10, "", 32, {10, 32, "", "", 1, ""}},
        {"nlk completion by receipt: the approved one", additional, nlk, 10, "", 31, {10, 31, "", "", 9, "4715031"}},
        {"orvena completion by RRN after a declined one", additional, orvena, 10, "4715032", 5,
         {10, 5, "", "", 1, "4715032"}},
        {"orvena cancel by RRN of a refused one", additional, orvena, 2, "4715031", 5,
         {2, 31, "", "20000", 1, "4715031"}},
    };
    // The requests go without an amount because createReqParamsIngNew keeps one that was sent; an
    // empty one lets the record's amount show. createReqParamsUnipos leaves it empty even so and
    // fills the original amount, as in the rows with "" and "10000".
    expectCases(cases, "");
}

// The record's cash-register receipt number (31) and invoice number (812) differ, which shows that
// the search goes by the first and the request leaves with the second.
TEST_F(ReqParams, IngenicoCompletionFromTheRecord) {
    writeTrans({{{F_RESCOD, "000"}, {F_ECRID, "4"}, {F_ECRRNMB, "31"}, {F_AMOUNT, "25000"}, {F_INVNMB, "812"},
                 {F_RRN, "123456789012"}, {F_CRYPTOGRAM, "ABC"}}});
    // Makes receipt 31 match F_ECRRNMB. In the default mode it would be compared with F_INVNMB,
    // which is 812 here, and find nothing.
    rt.setProperty("vantor.pinpad.op.void", "ecrnmb");
    // No amount in the request: taken from the record, for a void and for a
    // completion of a pre-authorisation.
    for (int32_t op : {2, 10}) {
        SCOPED_TRACE(op);
        // Covers both forms of no amount: empty for the cancel, "000" for the completion. Zeros
        // must count as absent, not as an amount to keep.
        auto req = putRequest(mainSess.get(), op, "", 31, op == 2 ? "" : "000", 1);
        ASSERT_TRUE(params->createReqParamsIngNew(0));
        EXPECT_EQ(req->getReceiptIdStr(), "000000000812");
        EXPECT_EQ(req->getAmount(), "25000");
        EXPECT_EQ(req->getReqEcrId(), 4);
        EXPECT_EQ(req->getReqType(), op);
    }
    // An amount the cash register sent stays.
    auto req = putRequest(mainSess.get(), 2, "", 31, "1500", 1);
    ASSERT_TRUE(params->createReqParamsIngNew(0));
    EXPECT_EQ(req->getAmount(), "1500");
    EXPECT_TRUE(log->contains("Amount(Req)=15,Amount(Jrn)=25000"));

    // The track-2 marking of the "kym" edition.
    rt.setProperty("vantor.pinpad.prog", "kym");
    // A new request is needed before the next call: the builder changed the last one to receipt
    // 812, which would no longer match F_ECRRNMB 31.
    req = putRequest(mainSess.get(), 2, "", 31, "1500", 1);
    // The leading "n" asks for the replacement: the whole track gives way to "q" followed by the
    // record's F_CRYPTOGRAM.
    req->setTrack2("n4000000000000002=2512");
    ASSERT_TRUE(params->createReqParamsIngNew(0));
    EXPECT_EQ(req->getTrack2(), "qABC");
    req = putRequest(mainSess.get(), 2, "", 31, "1500", 1);
    req->setTrack2("4000000000000002=2512");
    ASSERT_TRUE(params->createReqParamsIngNew(0));
    EXPECT_EQ(req->getTrack2(), "4000000000000002=2512");
    // With this value a track without a leading "n" is replaced too, and the mark before the
    // cryptogram is "n" instead of "q".
    rt.setProperty("vantor.pinpad.op.void.kym", "getcr");
    req = putRequest(mainSess.get(), 2, "", 31, "1500", 1);
    req->setTrack2("4000000000000002=2512");
    ASSERT_TRUE(params->createReqParamsIngNew(0));
    EXPECT_EQ(req->getTrack2(), "nABC");
    // The card number was in three of the requests and must stay out of the log, also where the
    // track was left in place.
    EXPECT_FALSE(log->contains("4000000000000002"));
}

// Parameter 47 as a receipt saves it: a value that is no card number goes
// back to the pin pad whole in the void of the "kym" edition.
TEST_F(ReqParams, IngenicoKymValueOfASavedReceiptGoesBackWhole) {
    rt.setProperty("vantor.pinpad.op.void", "ecrnmb");
    rt.setProperty("vantor.pinpad.prog", "kym");
    // Both values are digits of a length that card numbers have, but they fail the Luhn check,
    // with digit sums of 94 and 51. Such a value must come through the saving of the receipt and
    // the builder unmasked.
    for (const std::string value : {"1234567890123456789", "4000001234567890"}) {
        SCOPED_TRACE(value);
        basalt::base::GRefPtr<AReceipt> rec(new AReceipt());
        rec->setParam(F_ECRID, "4");
        rec->setParam(F_ECRRNMB, "31");
        rec->setParam(F_AMOUNT, "25000");
        rec->setParam(F_INVNMB, "812");
        rec->setParam(F_CRYPTOGRAM, value.c_str());
        // The line comes from getReceiptParams, the receipt's own form for saving, and not from
        // writeTrans, so the test covers what saving does to the value. Both passes use receipt
        // 31, so the second needs a file that holds its own record.
        pvtest::putFile(dir.at("trans.dat"), std::string(rec->getReceiptParams(nullptr)) + "\r\n");
        auto req = putRequest(mainSess.get(), 2, "", 31, "1500", 1);
        req->setTrack2("n");
        ASSERT_TRUE(params->createReqParamsIngNew(0));
        EXPECT_EQ(req->getReceiptIdStr(), "000000000812");
        EXPECT_EQ(req->getTrack2(), "q" + value);
    }
}

TEST_F(ReqParams, IngenicoVoidAsRefundWithOrWithoutRecord) {
    writeTrans({{{F_ECRRNMB, "31"}, {F_AMOUNT, "25000"}, {F_INVNMB, "31"}}});
    // A session option and not a runtime property: it holds for the later requests of mainSess
    // until it is changed below.
    mainSess->getProtOptions()->m_sVoidAsRefund = "1";
    // Receipt 31 is in the file and 32 is not. The turn into a refund must not depend on finding
    // the record.
    for (int32_t receipt : {31, 32}) {
        SCOPED_TRACE(receipt);
        auto req = putRequest(mainSess.get(), 2, "", receipt, "", 1);
        ASSERT_TRUE(params->createReqParamsIngNew(0));
        EXPECT_EQ(req->getReqType(), 3);
    }
    EXPECT_TRUE(log->contains("VantorRtInstEmv::createReqParamsIngNew,Oper not finded!"));
    // Only a void is turned, and only for the value 1.
    auto req = putRequest(mainSess.get(), 10, "", 31, "", 1);
    ASSERT_TRUE(params->createReqParamsIngNew(0));
    EXPECT_EQ(req->getReqType(), 10);
    mainSess->getProtOptions()->m_sVoidAsRefund = "2";
    req = putRequest(mainSess.get(), 2, "", 31, "", 1);
    ASSERT_TRUE(params->createReqParamsIngNew(0));
    EXPECT_EQ(req->getReqType(), 2);
}

TEST_F(ReqParams, LoadingOfParametersTriplesTheTotalTimeOutWithoutWrapping) {
    auto total = [this] { return rt.getRtProperties()->getProperty("prot.sess.tmout.total"); };
    putRequest(mainSess.get(), 35);
    ASSERT_TRUE(params->createReqParamsUnipos(0));
    // 390000 is three times 130000, the total in force before the first call. The next call starts
    // from the stored result and gives 1170000.
    EXPECT_EQ(total(), "390000");
    ASSERT_TRUE(params->createReqParamsUnipos(0));
    EXPECT_EQ(total(), "1170000");
    // Thirteen more calls make fifteen. The eighth gives 852930000; the ninth would give
    // 2558790000, above the int32_t maximum, so the total stops at 2147483647 and the six calls
    // after it must leave it there.
    for (int i = 2; i < 15; ++i)
        ASSERT_TRUE(params->createReqParamsUnipos(0));
    EXPECT_EQ(total(), "2147483647");

    // The families that handle op 35 and those that do not.
    struct Case {
        Builder builder;
        // The total after one call that starts from 100: tripled where op 35 is handled, unchanged
        // where it is not.
        const char* after;
    };
    for (const Case& c : {Case{&VantorReqParams::createReqParamsNlkvip, "300"},
                          Case{&VantorReqParams::createReqParamsCastles, "300"},
                          Case{&VantorReqParams::addAdditionalParametersToRequest, "300"},
                          Case{&VantorReqParams::createReqParamsHypercom, "100"},
                          Case{&VantorReqParams::createReqParamsYarus, "100"},
                          Case{&VantorReqParams::createReqParamsIngNew, "100"}}) {
        // Set back on each pass, since the builder before may have tripled it. The op 35 request
        // put at the start is still in the session and serves these calls too.
        rt.setProperty("prot.sess.tmout.total", "100");
        ASSERT_TRUE((params.get()->*c.builder)(0));
        EXPECT_EQ(total(), c.after);
    }
}

TEST_F(ReqParams, DispatchByPinpadTypeAndFailures) {
    writeTrans(kRecords);
    auto req = putRequest(mainSess.get(), 2, "4715028", 5, "100", 1);
    EXPECT_TRUE(params->createReqParamsUnipos(0));
    EXPECT_EQ(req->getReqType(), 3);
    // The builder each pin-pad type gets at a request (exact names only).
    using payvantor::app::ParamsKind;
    // A different case ("UNIPOS") or a leading space gives None. Two types can share a builder, as
    // ipp320 and castles do.
    const std::pair<const char*, ParamsKind> kinds[] = {
        {"hypercom", ParamsKind::Hypercom}, {"ipp320", ParamsKind::IngNew},     {"castles", ParamsKind::IngNew},
        {"YarusP2100", ParamsKind::Yarus},  {"unipos", ParamsKind::Unipos},     {"nlkvip", ParamsKind::Nlkvip},
        {"nlkbase", ParamsKind::Additional}, {"orvena", ParamsKind::Additional}, {"emul", ParamsKind::None},
        {"verifone", ParamsKind::None},     {"UNIPOS", ParamsKind::None},       {"yarusp2100", ParamsKind::None},
        {" unipos", ParamsKind::None},      {"", ParamsKind::None},
    };
    for (const auto& [type, kind] : kinds)
        EXPECT_EQ(payvantor::app::paramsKindOf(type), kind) << type;

    // A session without a request, or no session: each builder fails with 981.
    const int32_t unknown = other->getSessId() + 1000;
    // The session other is open but got no request; the second id, 1000 above it, belongs to no
    // session. The builders must not fall back to the main session, which does have a request.
    for (int32_t id : {other->getSessId(), unknown}) {
        rt.clearCalls();
        EXPECT_FALSE(params->createReqParamsHypercom(id));
        EXPECT_FALSE(params->createReqParamsIngNew(id));
        EXPECT_FALSE(params->createReqParamsYarus(id));
        EXPECT_FALSE(params->createReqParamsUnipos(id));
        EXPECT_FALSE(params->createReqParamsNlkvip(id));
        EXPECT_FALSE(params->createReqParamsCastles(id));
        EXPECT_FALSE(params->addAdditionalParametersToRequest(id));
        // One code for each of the seven calls since clearCalls, so a builder that fails silently
        // or records twice changes the length.
        EXPECT_EQ(codes(), std::vector<int>(7, 981));
    }
    EXPECT_TRUE(log->contains("VantorRtInstEmv::createReqParamsHypercom,Unhandled exception!"));
    EXPECT_TRUE(log->contains("VantorRtInstEmv::createReqParamsIngNew,Unhandled exception!"));
}

} // namespace
