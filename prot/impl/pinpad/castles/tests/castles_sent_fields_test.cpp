// What the Castles request builder sends (the cash register's line as it
// came), with the rows of the answer table that name the request.
#include <set>
#include <string>
#include <vector>

#include "prot/impl/pinpad/castles/KPrDezoMsgNew.h"
#include "prot/impl/pinpad/castles/tests/castles_drv_fixture.h"
#include "prot/impl/pinpad/common/tests/PpSentFields.h"

namespace castlesfields {
namespace {

using castlestest::CastlesDrv;
using prot::impl::pinpad::castles::KPrDezoMain;

// The server's answer is a list of receipt parameters; no rule says it
// repeats the line's numbers, and the result takes the request's own.
const std::vector<pptest::PpSentField> kListing = {
    {"request line", false, "the line as the cash register sent it: the answer's values are read as its own"},
};

TEST_F(CastlesDrv, EveryFieldTheRequestSendsIsListedWithItsAnswerRow) {
    std::set<std::string> sent;
    for (const char* line : {"1 10000 25", "2 10000 25 123456789012", "4 0 25", "3 10000 25 123456789012"}) {
        SCOPED_TRACE(line);
        accept(line);
        basalt::base::GRefPtr<basalt::base::GBaseObj> obj = s->getSessData(prot::sess::SESS_KEY_REQUEST);
        auto* request = dynamic_cast<prot::impl::ecr::EcrDataRequest*>(obj.get());
        ASSERT_NE(request, nullptr);
        prot::impl::pinpad::castles::MsgEcrToNlkSrv msg;
        ASSERT_TRUE(msg.createEcrRequest(request));
        const basalt::base::GCharBuffer& buf = msg.getMsgBuf();
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(buf.getData()), static_cast<size_t>(buf.getSize())), line);
        sent.insert("request line");
    }
    size_t count = 0;
    const prot::impl::pinpad::PpAnswerField* rows = KPrDezoMain::getAnswerValues(count);
    const pptest::PpRowOf rowOf = [](const std::string&) -> const prot::impl::pinpad::PpAnswerField* {
        return nullptr;
    };
    const std::vector<std::string> problems = pptest::sentFieldsProblems(rows, count, rowOf, kListing, sent);
    EXPECT_TRUE(problems.empty()) << pptest::joinProblems(problems);
}

} // namespace
} // namespace castlesfields
