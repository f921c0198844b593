// The Castles driver's steps against the NLKSRV simulator: the exchange and
// its journal, the final answer as receipt parameters and result, the server
// program's start when the server does not answer, and the line exchange.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/pv_process.h"
#include "prot/base/ProtCodes.h"
#include "prot/base/ReceiptFields.h"
#include "prot/impl/pinpad/castles/tests/castles_drv_fixture.h"
#include "testing/support/Elapsed.h"
#include "testing/support/RefusedRequests.h"
#include "testing/support/TcpPeer.h"

namespace castlestest {
namespace {

using pvtest::CastlesSim;
using namespace prot::base;

// The 34 answer values of parameters 15 to 48 with a result code and text.
std::string answerBody(const std::string& code, const std::string& text) {
    // The index is the parameter id less 15, so parameter 31 is at 16. Values not set here stay
    // empty.
    std::vector<std::string> v(34);
    v[0] = "20450002";              // 15 tid
    v[1] = "7701234";               // 16 mid
    v[4] = "427612******9012";      // 19 pan
    v[6] = "10000";                 // 21 amount
    v[16] = "A1B2C3";               // 31 auth id
    v[F_RESCODTBX - F_TID] = code;  // 38
    v[F_VRESCODTBX - F_TID] = text; // 39
    std::string out;
    // The comma goes before each value but the first, so empty values keep their place and the
    // later ones are not shifted.
    for (size_t i = 0; i < v.size(); ++i)
        out += (i ? "," : "") + v[i];
    return out;
}

// Counts the log entries that hold the text; an entry holding it twice counts once.
size_t countLines(const pvtest::CaptureLogger& log, const std::string& text) {
    size_t n = 0;
    for (const std::string& t : log.texts())
        n += t.find(text) != std::string::npos ? 1 : 0;
    return n;
}

// Frames with block numbers 1 and 2 are journal text and keep the exchange going; the frame with
// block 0 carries the answer and ends it.
TEST_F(CastlesDrv, JournalBlocksThenTheFinalAnswer) {
    // Old content, to show that the first journal block of an exchange replaces the file.
    pvtest::putFile(journal(), "OLD\r\n");
    CastlesSim sim({CastlesSim::frame(1, "JOURNAL 1"), CastlesSim::frame(2, "JOURNAL 2"),
                    CastlesSim::frame(0, answerBody("000", "ОДОБРЕНО"))});
    serverAt(sim.port());
    KPrDezoMain* d = driver();
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d->getDezoReceipt(), nullptr);
    ASSERT_TRUE(d->doGetParams());
    ASSERT_TRUE(d->doSendRecvHost1());
    ASSERT_NE(d->getAnswer(), nullptr);
    EXPECT_EQ(d->getAnswer()->nMsgBlk, 0);

    ASSERT_EQ(sim.requests().size(), 1u);
    // The cash register's line travels unchanged as the body of a P frame with block number 0.
    EXPECT_EQ(sim.requests()[0], CastlesSim::buildFrame("P", 0, "1 10000 25"));
    // Each block is written with its own line end, and OLD is gone.
    EXPECT_EQ(pvtest::getFile(journal()), "JOURNAL 1\r\nJOURNAL 2\r\n");
    // The file is removed once for two blocks; a removal at each block would lose JOURNAL 1.
    EXPECT_EQ(countLines(*log, "Удаляем файл"), 1u);

    // A text with another code is planted before the result step, which must still finish with
    // code 0.
    rt.setRtResultText("950 \"X\"");
    ASSERT_TRUE(d->doHndlResult());
    AReceipt* r = s->getSessReceipt();
    EXPECT_EQ(r->getParam(F_TID), "20450002");
    EXPECT_EQ(r->getParam(F_MID), "7701234");
    EXPECT_EQ(r->getParam(F_ECRID), "");
    EXPECT_EQ(r->getParam(F_AMOUNT), "10000");
    EXPECT_EQ(r->getParam(F_AUTHID), "A1B2C3");
    EXPECT_EQ(r->getParam(F_OPER).substr(0, 6), "ОПЛАТА") << r->getParam(F_OPER);
    EXPECT_EQ(rt.getRtResultCode(), 0);
    ASSERT_FALSE(rt.calls().empty());
    EXPECT_EQ(rt.calls().back().code, 0);
}

// The server is handed the cash register's line as it stands: a line that
// names no operation, or a missing, zero or oversized amount, ends at the
// initial step with 985, and the server is never reached.
TEST_F(CastlesDrv, RefusedRequestsNeverReachTheServer) {
    // The simulator holds an approval ready, and one instance serves both loops, so the counts at
    // the end cover every line.
    CastlesSim sim({CastlesSim::frame(0, answerBody("000", "ОДОБРЕНО"))});
    serverAt(sim.port());
    for (const pvtest::RefusedRow& row : pvtest::refusedRows()) {
        // A line that does not read ends before a driver.
        if (!row.parses)
            continue;
        // The failure message shows the first 40 bytes of the line in hex, so that bytes that do
        // not print can be read too.
        const std::string shown = std::to_string(row.protocol) + ": " + pvtest::hexOf(row.line.substr(0, 40));
        GRefPtr<prot::base::APrEvent> ev(new prot::impl::ecr::EcrEventNewRequest(row.protocol, row.line.c_str()));
        s->acceptEvent(ev.get());
        // Each request gets a new driver, so no state of the one before can decide the outcome.
        drv.reset();
        KPrDezoMain* d = driver();
        ASSERT_NE(d, nullptr);
        // Reading the parameters succeeds even for a bad request; the refusal has to come from
        // doInitial().
        ASSERT_TRUE(d->doGetParams()) << shown;
        EXPECT_FALSE(d->doInitial()) << shown;
        ASSERT_FALSE(rt.calls().empty());
        EXPECT_EQ(rt.calls().back().code, 985) << shown;
    }
    // The operations without a row in the operation-name table run, as do
    // those without an amount.
    for (const char* line : {"1 43 0 25", "1 78 0 25", "1 4 0 0", "1 1 4294967296 25"}) {
        // The amount 4294967296 is 2 to the power of 32, one more than 32 unsigned bits hold, and
        // must pass without being cut to zero.
        GRefPtr<prot::base::APrEvent> ev(new prot::impl::ecr::EcrEventNewRequest(15, line));
        s->acceptEvent(ev.get());
        drv.reset();
        ASSERT_TRUE(driver()->doGetParams());
        EXPECT_TRUE(driver()->doInitial()) << line;
    }
    // doInitial() opens no connection even for a request it accepts, so zero is right for both
    // loops.
    EXPECT_EQ(sim.connections(), 0);
    EXPECT_EQ(sim.bytesReceived(), 0u);
}

// Only a journal block touches the journal file, so an answer in the first frame leaves the old
// content. The code text "051" becomes the number 51.
TEST_F(CastlesDrv, AnswerAtOnceLeavesTheJournalAlone) {
    pvtest::putFile(journal(), "OLD\r\n");
    CastlesSim sim({CastlesSim::frame(0, answerBody("051", "ОТКАЗ"))});
    serverAt(sim.port());
    ASSERT_TRUE(driver()->doGetParams());
    ASSERT_TRUE(driver()->doSendRecvHost1());
    EXPECT_EQ(pvtest::getFile(journal()), "OLD\r\n");
    driver()->doHndlResult();
    EXPECT_EQ(rt.getRtResultCode(), 51);
    // An answer of four values sets four parameters, one of them empty.
    accept("1 10000 26");
    // F_PAN is parameter 19, the fifth value. The next answer ends at parameter 18, so this text
    // shows whether values beyond its end are left alone.
    s->getSessReceipt()->setParam(F_PAN, "KEEP");
    CastlesSim four({CastlesSim::frame(0, "T1,M1,,R1")});
    serverAt(four.port());
    drv.reset();
    ASSERT_TRUE(driver()->doGetParams());
    ASSERT_TRUE(driver()->doSendRecvHost1());
    driver()->doHndlResult();
    AReceipt* r = s->getSessReceipt();
    EXPECT_EQ(r->getParam(F_TID), "T1");
    // The empty text between two commas counts as a value: it belongs to parameter 17, and R1
    // therefore lands on 18.
    EXPECT_EQ(r->getParam(F_ECRID), "");
    EXPECT_EQ(r->getParam(F_ECRRNMB), "R1");
    EXPECT_EQ(r->getParam(F_PAN), "KEEP");
}

// An answer whose receipt number is no number, or whose own code mark
// contradicts its code, approves nothing; the answer's receipt number is not
// weighed as the request's, whatever number or form of it it holds.
TEST_F(CastlesDrv, AnswersThatDoNotAnswerThisRequestAreNoApproval) {
    struct Row {
        const char* name;
        std::string receiptNo;  // parameter 18
        std::string resCode;    // parameter 29
        int code;
    };
    // The request's receipt number is 25, yet 99 passes, as only the form is read. An empty
    // resCode is no contradiction, while 051 beside the answer's code 000 gives 955.
    const std::vector<Row> rows = {
        {"another receipt", "99", "", 0},
        {"a receipt that is no number", "R1", "", 996},
        {"code marks that disagree", "25", "051", 955},
        {"the request's own answer", "25", "000", 0},
        {"the receipt number with its zeros", "000000000025", "", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string body = answerBody("000", "ОДОБРЕНО");
        // Starts with one empty value so that back() is valid at the first character. Each comma
        // opens a new value, which keeps empty ones: "a,,b" gives three.
        std::vector<std::string> v(1);
        for (char c : body) {
            if (c == ',')
                v.emplace_back();
            else
                v.back() += c;
        }
        // The body is split and joined again because answerBody() takes only the code and text.
        // Parameter 18 sits at index 3 and parameter 29 at index 14.
        v[F_ECRRNMB - F_TID] = row.receiptNo;
        v[F_RESCOD - F_TID] = row.resCode;
        body.clear();
        for (size_t i = 0; i < v.size(); ++i)
            body += (i ? "," : "") + v[i];
        CastlesSim sim({CastlesSim::frame(0, body)});
        serverAt(sim.port());
        drv.reset();
        ASSERT_TRUE(driver()->doGetParams());
        ASSERT_TRUE(driver()->doSendRecvHost1());
        driver()->doHndlResult();
        EXPECT_EQ(rt.getRtResultCode(), row.code);
        // The receipt's own code is compared for refusals only; for approvals the runtime's code
        // is the check.
        if (row.code != 0) {
            EXPECT_EQ(s->getSessReceipt()->getResultCode(), row.code);
        }
    }
}

TEST_F(CastlesDrv, ServerClosingBeforeTheAnswerGives968) {
    CastlesSim sim({CastlesSim::frame(1, "JOURNAL 1"), CastlesSim::close()});
    serverAt(sim.port());
    ASSERT_TRUE(driver()->doGetParams());
    // The exchange step returns true although no answer came. A caller has to look at getAnswer(),
    // and it is doHndlResult() that turns the null answer into 968.
    EXPECT_TRUE(driver()->doSendRecvHost1());
    EXPECT_EQ(driver()->getAnswer(), nullptr);
    EXPECT_FALSE(driver()->doHndlResult());
    EXPECT_EQ(rt.getRtResultCode(), 968);
    EXPECT_EQ(rt.calls().back().code, 968);
    // The place of the failure may be named in the log or in the runtime's result text; either
    // will do.
    EXPECT_TRUE(log->contains("KPrDezoMain,doHndlResult") || rtLine().find("KPrDezoMain,doHndlResult") != std::string::npos);
    // A journal block that arrived before the close stays in the file.
    EXPECT_EQ(pvtest::getFile(journal()), "JOURNAL 1\r\n");
}

TEST_F(CastlesDrv, FramesThatDoNotParseOrArriveWholeEndTheExchange) {
    // A frame is the byte 02, eight length digits, the id, four digits of block number, a
    // semicolon, the body and the byte 03. The length counts the body alone, as 3 for abc.
    const std::vector<std::vector<CastlesSim::Step>> scripts = {
        // A two-character id.
        {CastlesSim::raw(std::string("\x02") + "00000003:PQ:0000;abc\x03")},
        // A stated length of 10 with 3 body bytes, then a close.
        {CastlesSim::raw(std::string("\x02") + "00000010:P:0000;abc"), CastlesSim::close()},
        // Length digits that would ask for 99999999 bytes.
        {CastlesSim::raw(std::string("\x02") + "99999999:P:0000;abc")},
    };
    for (const auto& script : scripts) {
        CastlesSim sim(script);
        serverAt(sim.port());
        drv.reset();
        ASSERT_TRUE(driver()->doGetParams());
        const auto t0 = std::chrono::steady_clock::now();
        driver()->doSendRecvHost1();
        // The limit equals the fixture's host.timeout of 3000 ms, so a bad frame must end the
        // exchange before a full wait has passed.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
        EXPECT_EQ(driver()->getAnswer(), nullptr);
        driver()->doHndlResult();
        EXPECT_EQ(rt.getRtResultCode(), 968);
    }
}

TEST_F(CastlesDrv, MissingHostParamsOrReceiptGive981) {
    // No host parameters in the session.
    ASSERT_TRUE(driver()->doGetParams());
    // The fixture puts no host parameters into the session; without serverAt() the exchange cannot
    // begin.
    EXPECT_FALSE(driver()->doSendRecvHost1());
    EXPECT_EQ(rt.calls().back().code, 981);

    // A receipt of another class.
    serverAt(closedPort());
    // The server's address is given this time, so the class of the receipt is the one thing wrong.
    GRefPtr<prot::base::AReceipt> other(new prot::impl::pinpad::nlkbase::PrNlkReceipt(s.get()));
    s->setSessReceipt(other.get());
    // The driver is made anew after the receipt is in the session, and finds none of its own class
    // there.
    drv.reset();
    EXPECT_EQ(driver()->getDezoReceipt(), nullptr);
    ASSERT_TRUE(driver()->doGetParams());
    EXPECT_FALSE(driver()->doSendRecvHost1());
    EXPECT_EQ(rt.calls().back().code, 981);
    s->setSessReceipt(nullptr);
}

// The fixture for starting the server program. The helper adds one line per start to the file
// named in PV_CASTLES_SRV_LOG, its process id, a blank and its working directory, and the tests
// count and read these lines.
class CastlesSrvStart : public CastlesDrv {
protected:
    void SetUp() override {
        // Has to come first, as it makes the session that serverAt() writes to. The variable is
        // set before a driver runs, so that the started program inherits it.
        CastlesDrv::SetUp();
        setenv("PV_CASTLES_SRV_LOG", startLog().c_str(), 1);
        serverAt(closedPort());
    }
    void TearDown() override {
        // A started program is not ended by the driver, so the tests end it here, using the ids in
        // its log.
        for (long pid : startedPids())
            pv::endProcess(pid, 1000, false);
        unsetenv("PV_CASTLES_SRV_LOG");
        CastlesDrv::TearDown();
    }
    std::string startLog() const { return dir.at("started.txt"); }
    std::vector<std::string> starts() const {
        // No log file means that nothing was started, which is an empty list and not an error.
        std::vector<std::string> out;
        if (!pvtest::exists(startLog()))
            return out;
        std::istringstream in(pvtest::getFile(startLog()));
        std::string line;
        while (std::getline(in, line))
            out.push_back(line);
        return out;
    }
    std::vector<long> startedPids() const {
        std::vector<long> out;
        // The number ends at the blank, so the directory after it is ignored.
        for (const std::string& l : starts())
            out.push_back(std::strtol(l.c_str(), nullptr, 10));
        return out;
    }
    // The helper program copied to a path with a blank and ';' in it.
    std::string installServer() {
        // A shell would split this path at the blank and the semicolon; the program starts only if
        // the path is passed as one file name.
        const std::string srvDir = dir.at("srv dir;1");
        std::filesystem::create_directory(srvDir);
        const std::string path = srvDir + "/castles srv;x";
        std::filesystem::copy_file(std::string(PV_TEST_BIN_DIR) + "/castles_srv_helper", path);
        // Gives the owner the right to run the copy.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    }
    // The program's start takes what a loaded machine needs: 30 s at most.
    bool waitStarts(size_t n) const {
        return pvtest::waitUntil([&] { return starts().size() >= n; }, 30000);
    }
};

TEST_F(CastlesSrvStart, UnreachableServerStartsTheProgramOnce) {
    const std::string path = installServer();
    rt.setProperty("srvvip.path", path.c_str());
    // The working directory is kept for comparison, since the program must run in its own
    // directory without moving this process.
    char before[4096];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);

    ASSERT_TRUE(driver()->doGetParams());
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(driver()->doSendRecvHost1());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));  // it does not wait for the program
    // The start is seen through the helper's log, which may appear after the exchange step has
    // returned.
    ASSERT_TRUE(waitStarts(1));
    EXPECT_TRUE(log->contains("Error,Connect to NLKSRV!"));
    driver()->doHndlResult();
    // Starting the program does not rescue the running request: it still ends without an answer.
    EXPECT_EQ(rt.getRtResultCode(), 968);

    // Running already: not started again.
    EXPECT_TRUE(driver()->doSendRecvHost1());
    // That something does not happen cannot be polled for, so a second start gets 200 ms to show
    // up in the log.
    usleep(200000);
    const std::vector<std::string> lines = starts();
    ASSERT_EQ(lines.size(), 1u);
    // It ran as that one file, in its own directory; ours is unchanged.
    EXPECT_EQ(lines[0].substr(lines[0].find(' ') + 1), dir.at("srv dir;1"));
    char after[4096];
    ASSERT_NE(getcwd(after, sizeof after), nullptr);
    EXPECT_STREQ(before, after);
}

TEST_F(CastlesSrvStart, RelativeOrEmptyPathStartsNothing) {
    rt.setProperty("srvvip.path", "bin/castles_srv_helper");
    ASSERT_TRUE(driver()->doGetParams());
    // A relative path is refused with its own message, and the failed connection is still logged.
    driver()->doSendRecvHost1();
    EXPECT_TRUE(log->contains("srvvip.path must be an absolute path"));
    EXPECT_TRUE(log->contains("Error,Connect to NLKSRV!"));

    // The connection error was logged by the first call too; clearing makes the checks below speak
    // for the second call alone.
    log->clear();
    rt.setProperty("srvvip.path", "");
    // The same driver gives a different message now, so the path is read at each attempt and not
    // kept from the first.
    driver()->doSendRecvHost1();
    EXPECT_TRUE(log->contains("No server program configured"));
    EXPECT_TRUE(log->contains("Error,Connect to NLKSRV!"));
    // Time for a start that should not happen to reach the log.
    usleep(100000);
    EXPECT_TRUE(starts().empty());
}

TEST_F(CastlesDrv, LineExchangeWithTheServer) {
    pvtest::TcpPeer peer(pvtest::TcpPeer::Mode::Silent);
    serverAt(peer.port());
    rt.setProperty("host.timeout", "200");
    // The session is set up again after the property has changed, to work with the 200 ms timeout.
    // The peer is silent, so no answer can cut the wait short.
    ASSERT_TRUE(s->initInstance());
    serverAt(peer.port());
    drv.reset();
    GRefPtr<prot::impl::pinpad::castles::KPrDezoMsgNew> msg(new prot::impl::pinpad::castles::KPrDezoMsgNew(2));
    // Without field 25 the result is empty and nothing is sent, as the exact text received below
    // confirms.
    EXPECT_EQ(driver()->doConnectToHost(*msg)->getSize(), 0);  // no field 25
    msg->getFields().addNewUniFld(25, "01", 2);
    driver()->doConnectToHost(*msg);
    // 14 is the length of OP:01;SM:10002, where the value after OP is that of field 25.
    ASSERT_TRUE(peer.waitBytes(14, 30000));
    EXPECT_EQ(peer.received(), "OP:01;SM:10002");

    // Makes the same message ready for the next step: field 25 changes from 01 to 26, and the
    // message has no field 0.
    ASSERT_TRUE(driver()->createMsgToPpHostData(*msg));
    EXPECT_EQ(msg->getFields().getFld(25).getValueStr(), "26");
    EXPECT_FALSE(msg->isFld(0));
}

TEST_F(CastlesDrv, BaseOperations) {
    KPrDezoMain* d = driver();
    EXPECT_STREQ(d->getClassName(), "KPrDezoMain");
    EXPECT_FALSE(d->connect(true));
    EXPECT_FALSE(d->disconnect());
    EXPECT_TRUE(d->createHostProt().isNull());
    EXPECT_STREQ(d->getState()->getClassName(), "KCastlesStateLock");
    EXPECT_EQ(d->getFldDescr(25)->nMaxLen, 2);
    EXPECT_TRUE(d->getDevParams().isNull());  // a TCP link has no serial address
    // This code comes from the request for device parameters just above, so the order of the two
    // lines matters.
    EXPECT_EQ(rt.calls().back().code, 981);
    // A null text is refused before the journal's path plays a part, which is still the valid one
    // here.
    EXPECT_FALSE(d->saveStPpJourn(nullptr));
    // A journal that cannot be opened.
    rt.setProperty("prot.pp.journ", dir.at("no/such/dir/j.dat").c_str());
    ASSERT_TRUE(s->initInstance());
    EXPECT_FALSE(d->saveStPpJourn("x"));
}

// The other form of result, a message of numbered fields instead of comma-separated values, goes
// into the same receipt and result code.
TEST_F(CastlesDrv, FieldStructuredResults) {
    KPrDezoMain* d = driver();
    ASSERT_TRUE(d->doGetParams());
    GRefPtr<prot::impl::pinpad::castles::KPrDezoMsgNew> m(new prot::impl::pinpad::castles::KPrDezoMsgNew(2));
    // The length is passed along with the bytes.
    auto add = [&](int id, const std::string& v) { m->getFields().addNewUniFld(id, v.data(), static_cast<int>(v.size())); };
    add(39, "1");
    add(27, "20450002");
    // Twelve digits hold both date and time: the first eight, 20261215, go to F_DATE and the last
    // four, 1520, to F_TIME.
    add(6, "202612151520");
    add(0, "10000");
    // One field carries several tagged parts: a tilde separates the parts and ^^ the tag from its
    // value. The part 0xDF becomes the receipt image and 0x4F becomes F_APPID.
    add(90, "0xDF^^SLIP TEXT~0x4F^^A0000000031010");
    // The status is the number in field 39; 1 is the approved one and leads to code 0 below.
    EXPECT_EQ(d->PP_STATUS(*m), 1);
    EXPECT_TRUE(d->doResultHndl(*m));
    AReceipt* r = s->getSessReceipt();
    EXPECT_EQ(r->getParam(F_TID), "20450002");
    EXPECT_EQ(r->getParam(F_DATE), "20261215");
    EXPECT_EQ(r->getParam(F_TIME), "1520");
    EXPECT_EQ(r->getParam(F_TOTAL), "10000");
    EXPECT_EQ(r->getParam(F_APPID), "A0000000031010");
    EXPECT_STREQ(r->getRecImage(), "SLIP TEXT");
    EXPECT_EQ(rt.getRtResultCode(), 0);

    GRefPtr<prot::impl::pinpad::castles::KPrDezoMsgNew> declined(new prot::impl::pinpad::castles::KPrDezoMsgNew(2));
    // Status 16 is a failure: the result is 955 whatever the status was, and the log names the
    // status by number and by its name in the table.
    declined->getFields().addNewUniFld(39, "16", 2);
    d->doResultHndl(*declined);
    EXPECT_EQ(rt.calls().back().code, 955);
    EXPECT_TRUE(log->contains(std::string("Error,Transaction failed=16(") +
                              prot::base::findNlkFldStValDescr(16)->sName + ")!"));
    EXPECT_FALSE(d->doPrintResult(*declined));
    // A message without field 39 gives -1, which keeps a missing status apart from the approved 1.
    // The temporary reference holds the message until the whole expression is done, so it is alive
    // during the call.
    EXPECT_EQ(d->PP_STATUS(*GRefPtr<prot::impl::pinpad::castles::KPrDezoMsgNew>(
                  new prot::impl::pinpad::castles::KPrDezoMsgNew(2))),
              -1);
}

} // namespace
} // namespace castlestest
