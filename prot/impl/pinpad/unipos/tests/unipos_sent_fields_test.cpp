// Every field the Unipos request builders send, with the row of the answer
// table that names the request or the reason the result need not repeat it.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "framework/config/AProperties.h"
#include "prot/base/ProtOptions.h"
#include "prot/impl/ecr/EcrDataRequest.h"
#include "prot/impl/pinpad/common/tests/PpSentFields.h"
#include "prot/impl/pinpad/unipos/MsgUniObj.h"
#include "prot/impl/pinpad/unipos/UniAnswerFields.h"
#include "prot/impl/pinpad/unipos/UniposTables.h"
#include "UniposTestSupport.h"
#include "testing/support/PropertiesKept.h"

using namespace prot::impl::pinpad::unipos;
using prot::impl::ecr::EcrDataRequest;

namespace {

// Field numbers as the builders send them.
const std::vector<pptest::PpSentField> kListing = {
    {"0", false, "the amount: a money row bounds the result's by it"},
    {"1", false, "the original's or the basket's amount: the result reads no field 1"},
    {"4", false, "the currency: a money row"},
    {"8", false, "the card entry the pin pad is to use: the result reads no field 8"},
    {"13", false, "the fast-payment reference: the result's field 13 is its own authorisation code"},
    {"14", true, "the RRN of the transaction the operation refers to"},
    {"21", false, "the original's date and time: the result reads no field 21"},
    {"25", true, "the operation"},
    {"26", false, "the receipt number: the result reads no field 26"},
    {"27", false, "the terminal id: the result's field 27 is the pin pad's own, read into the record"},
    {"53", false, "the kind of the operation for the pin pad: the result reads no field 53"},
    {"57", false, "the pin pad's time-out for the cash register's answer"},
    {"64", false, "a command mode for the pin pad: no result field"},
    {"65", false, "a command mode for the pin pad: no result field"},
    {"70", false, "card or basket data for the pin pad: the result's field 70 is its own cryptogram or QR data"},
    {"86", false, "the QR text for the pin pad: the result's field 86 is its own transaction data"},
    {"89", false, "the settlement's report mode: no result field"},
};

// The set of sent fields is gathered from the messages the builders really produce, so a field
// newly added to a builder turns up here without a change to the test. It is then held against the
// listing above and the answer table.
TEST(UniposSentFields, EveryFieldABuilderSendsIsListedWithItsAnswerRow) {
    // The builders' objects write into the capture the other tests read.
    const auto log = unitest::installCaptureLogger();
    // Declared ahead of the store and the options, so it is destroyed after both of them.
    pvtest::PropertiesKept props;
    basalt::base::GRefPtr<basalt::utils::prop::AProperties> store = basalt::utils::prop::createProperties();
    basalt::base::GRefPtr<prot::base::ProtOptions> opts(new prot::base::ProtOptions());
    opts->initInstance(store.get());
    std::set<std::string> sent;
    // Keeps the field numbers as decimal text, the form the listing uses, and ignores the values.
    // The set folds a field sent by several requests into one entry.
    const auto take = [&sent](MsgUniObj& m) {
        for (const auto& [id, value] : unitest::fieldsOf(m))
            sent.insert(std::to_string(id));
    };
    // Starts from a filled request and then overrides the RRN and the track 2 text, so a field
    // that is sent only when its source is present can still show up.
    const auto request = [](int32_t op, const char* track2) {
        basalt::base::GRefPtr<EcrDataRequest> r = unitest::fullRequest(op);
        r->setRrn("123456789012");
        r->setTrack2(track2);
        return r;
    };
    int count = 0;
    const UniOpDescr* ops = getUniOpTable(&count);
    // Row 0 is skipped. With the 28 rows that the table test expects, 27 operations are built
    // twice each, which makes 54 messages.
    for (int i = 1; i < count; ++i) {
        // With and without the QR or hash text a request line can carry.
        for (const char* track2 : {"", "qQRTEXTQRTEXT"}) {
            MsgUniObj m;
            // The temporary request lives until the end of this statement, so the raw pointer
            // holds for the call. A failed build is noted and the loop goes on, so one operation
            // does not hide the others.
            EXPECT_TRUE(m.createEcrRequest(request(ops[i].nEcrOpId, track2).get(), opts.get())) << ops[i].pszName;
            take(m);
        }
    }
    // The builder no operation selects.
    MsgUniObj m;
    // Stops the test on failure, since without the fields of this message the comparison below
    // would work on an incomplete set.
    ASSERT_TRUE(m.createMsgCmdEcrPpReqDatFromCash(request(1, "").get(), 52));
    take(m);

    size_t rowCount = 0;
    const prot::impl::pinpad::PpAnswerField* rows = getUniAnswerTable(rowCount);
    // Looks a row up by the decimal text of its number and gives null when the table has none. It
    // holds references to the locals above, so it must not outlive this test.
    const pptest::PpRowOf rowOf = [&](const std::string& field) -> const prot::impl::pinpad::PpAnswerField* {
        for (size_t i = 0; i < rowCount; ++i) {
            if (std::to_string(rows[i].nId) == field)
                return &rows[i];
        }
        return nullptr;
    };
    // The problems come back as a list, so one run reports them together.
    const std::vector<std::string> problems = pptest::sentFieldsProblems(rows, rowCount, rowOf, kListing, sent);
    EXPECT_TRUE(problems.empty()) << pptest::joinProblems(problems);
}

} // namespace
