// Every key the Orvena request texts send, with the row of the answer table
// that names the request or the reason the answer need not repeat it.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "orvena_fixture.h"
#include "prot/impl/pinpad/common/tests/PpSentFields.h"

namespace orvenatest {
namespace {

// The terminal library copies ECRnumber, ECRReceiptNumber and MessageID of
// the request into its answer.
const std::vector<pptest::PpSentField> kListing = {
    {"MessageID", true, "the message id, which the library copies into the answer"},
    {"ECRnumber", true, "the cash-register number, which the library copies into the answer"},
    {"ECRReceiptNumber", true, "the receipt number, which the library copies into the answer"},
    {"TransactionAmount", false, "the amount: a money row bounds the answer's by it"},
    {"Currency", false, "the currency: a money row"},
    {"MerchantNo", false, "the terminal id: the answer's is read into the record as its own"},
    {"TrxID", false, "the original's id: the answer reads none, its RRN names the transaction"},
};

TEST_F(OrvenaRun, EveryKeyARequestTextSendsIsListedWithItsAnswerRow) {
    request->setRrn("000012345678");
    PrOrvenaDll* b = makeBridge();
    b->setRequest(request.get());
    std::set<std::string> sent;
    for (int32_t op = 0; op < 100; ++op) {
        request->setReqType(op);
        std::istringstream lines(std::string(b->buildRequestText()));
        for (std::string line; std::getline(lines, line);) {
            const size_t eq = line.find('=');
            ASSERT_NE(eq, std::string::npos) << op << ": " << line;
            sent.insert(line.substr(0, eq));
        }
    }
    size_t count = 0;
    const prot::impl::pinpad::PpAnswerField* rows = PrOrvenaDll::getAnswerKeys(count);
    const pptest::PpRowOf rowOf = pptest::rowByName(rows, count);
    const std::vector<std::string> problems = pptest::sentFieldsProblems(rows, count, rowOf, kListing, sent);
    EXPECT_TRUE(problems.empty()) << pptest::joinProblems(problems);
}

} // namespace
} // namespace orvenatest
