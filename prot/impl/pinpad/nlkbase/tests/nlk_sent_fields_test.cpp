// Every member the nlk request builders send, with the row of the answer
// table that names the request or the reason the answer need not repeat it.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "nlk_fixture.h"
#include "prot/impl/pinpad/common/tests/PpSentFields.h"
#include "prot/impl/pinpad/nlkbase/APrNlkBase.h"
#include "prot/impl/pinpad/nlkbase/MsgNlkObj.h"

namespace nlktest {
namespace {

using namespace prot::impl::pinpad::nlkbase;

// A row pairs a member name with a flag and a text; the flag is true for operation and
// referenceNumber, while the rows with false give a reason instead. The test sets this list
// against the names found in built requests, so a member added to a builder needs its row here.
const std::vector<pptest::PpSentField> kListing = {
    {"operation", true, "the operation, which the answer carries too"},
    {"amount", false, "the amount: a money row bounds the answer's by it"},
    {"external_id", false, "the receipt number: the answer is not said to repeat it"},
    {"ref_1", false, "a receipt line: the answer's is a line of its image"},
    {"ref_2", false, "a receipt line: the answer's is a line of its image"},
    {"ref_3", false, "a receipt line: the answer's is a line of its image"},
    {"ref_4", false, "a receipt line: the answer's is a line of its image"},
    {"customer_email", false, "the customer's address: the answer's is read into the record"},
    {"mobile", false, "the customer's telephone: the answer's is read into the record"},
    {"source", false, "the source of the request: the answer reads none"},
    {"extra", false, "free text: the answer's is read into the record"},
    {"transactionNumber", false, "the original's number: the answer's is read into the record as its own"},
    {"referenceNumber", true, "the RRN of the transaction the operation refers to"},
};

class NlkSentFields : public NlkFixture {};

TEST_F(NlkSentFields, EveryMemberABuilderSendsIsListedWithItsAnswerRow) {
    makeOptions();
    request->setRrn("123456789012");
    request->setCurrency("643");
    request->setTrmId("T1");
    std::set<std::string> sent;
    // Codes 0 to 99 are tried rather than a list of known operations, so a new builder in that
    // range is picked up by itself; one at 100 or above needs a higher limit.
    for (int32_t op = 0; op < 100; ++op) {
        // A fresh message for each code keeps the text of one request out of the next.
        GRefPtr<MsgNlkObj> msg(new MsgNlkObj(0));
        request->setReqType(op);
        request->setAmount("10150");
        if (!msg->createEcrRequest(request.get(), opts.get()))
            continue;
        const std::string all = msg->getMsgBufferText();
        // Bytes ahead of the first brace are skipped: with the brace at offset 4, parsing starts
        // there and covers size - 4 bytes. A text without a brace has no members to collect.
        const size_t brace = all.find('{');
        if (brace == std::string::npos)
            continue;
        rapidjson::Document doc;
        doc.Parse(all.c_str() + brace, all.size() - brace);
        ASSERT_FALSE(doc.HasParseError()) << op << ": " << all;
        ASSERT_TRUE(doc.IsObject()) << op;
        // Top-level names only: the members of a nested object are not collected. The set folds a
        // name that several operations send into one.
        for (auto it = doc.MemberBegin(); it != doc.MemberEnd(); ++it)
            sent.insert(std::string(it->name.GetString(), it->name.GetStringLength()));
    }
    size_t count = 0;
    const prot::impl::pinpad::PpAnswerField* rows = getNlkAnswerMembers(count);
    const pptest::PpRowOf rowOf = pptest::rowByName(rows, count);
    const std::vector<std::string> problems = pptest::sentFieldsProblems(rows, count, rowOf, kListing, sent);
    EXPECT_TRUE(problems.empty()) << pptest::joinProblems(problems);
}

} // namespace
} // namespace nlktest
