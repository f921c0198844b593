// The Orvena base and the self-test driver: the state object and its file,
// the family receipt, the stubs, the sample file read with RapidXML.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "orvena_fixture.h"
#include "prot/impl/pinpad/orvena/MsgOrvenaObj.h"

namespace orvenatest {
namespace {

using prot::impl::pinpad::orvena::MsgOrvenaObj;

class OrvenaSelfTest : public OrvenaRun {
protected:
    // The options are taken again for each driver, so a property changed between two calls reaches
    // the second one. The member owns the driver; the pointer returned is good until the next call
    // or the teardown.
    PrOrvenaMain* makeSelfTest() {
        takeOptions();
        selfTest = new PrOrvenaMain();
        EXPECT_TRUE(selfTest->initInstance(sess.get()));
        return selfTest.get();
    }
};

// A file that is absent or empty is no failure. The last text closes one element of two, which
// makes the parser throw, and the driver turns that into a log line instead of letting it out.
TEST_F(OrvenaSelfTest, SampleFiles) {
    struct Case {
        const char* content;  // null: no file
        bool failure;
    };
    const Case cases[] = {
        {"<?xml version=\"1.0\"?><root><item a=\"1\">x</item></root>", false},
        {nullptr, false},
        {"", false},
        {"<root><item></root>", true},
    };
    for (const Case& c : cases) {
        // Removing an absent file is no error. Without this the case with no file would read the
        // one left by the case before it.
        std::filesystem::remove(dir.at("data_xml"));
        if (c.content != nullptr)
            pvtest::putFile(dir.at("data_xml"), c.content);
        // The log gathers over the whole test, so an earlier case's lines must go before the
        // search below.
        log->clear();
        receipt->clearReceipt(nullptr);
        PrOrvenaMain* m = makeSelfTest();
        m->execProtocol();
        EXPECT_EQ(c.failure, log->contains("Unhandled exception!")) << (c.content ? c.content : "(none)");
        // Nothing is recorded and nothing is reported.
        EXPECT_EQ("950", code());
        EXPECT_TRUE(sess->reported().empty());
        EXPECT_FALSE(sess->detach(m));
        EXPECT_FALSE(m->detach(sess.get()));
    }
}

TEST_F(OrvenaSelfTest, BaseBindsTheSession) {
    PrOrvenaMain* m = makeSelfTest();
    EXPECT_EQ(receipt.get(), m->getReceipt());
    ASSERT_NE(nullptr, m->getState());
    EXPECT_FALSE(m->connect(nullptr, 0));
    EXPECT_FALSE(m->disconnect());
    m->doHndlResult();
    EXPECT_EQ("950", code());
    EXPECT_EQ("Error not def!", text());
    m->setTrRetCode(5, "");
    EXPECT_EQ("005", code());
    EXPECT_NE("", text());

    // The state is never written to a file.
    m->getState()->setState(20);
    m->getState()->saveState();
    EXPECT_FALSE(std::filesystem::exists(dir.at("astate.dat")));

    // Without a session, or with a receipt of another family.
    GRefPtr<PrOrvenaMain> lone(new PrOrvenaMain());
    // A missing session is answered with false, not with an exception.
    EXPECT_FALSE(lone->initInstance(nullptr));
    GRefPtr<prot::impl::pinpad::nlkbase::PrNlkReceipt> nlk(
        new prot::impl::pinpad::nlkbase::PrNlkReceipt(sess->getLoggerPtr(), sess.get()));
    sess->setSessReceipt(nlk.get());
    GRefPtr<PrOrvenaMain> other(new PrOrvenaMain());
    EXPECT_TRUE(other->initInstance(sess.get()));
    // A receipt of another family does not fail the initialisation; it only leaves the driver
    // without a receipt. The doHndlResult that follows has to get by without one.
    EXPECT_EQ(nullptr, other->getReceipt());
    other->doHndlResult();
}

TEST_F(OrvenaSelfTest, StateFileBesideTheLog) {
    makeSelfTest();
    // The expected directory depends on the log's name: an absolute name gives its parent
    // directory, a relative one the working directory, which is the temporary one.
    const std::string logDir = std::filesystem::path(log->getName().c_str()).is_absolute()
                                   ? std::filesystem::path(log->getName().c_str()).parent_path().string()
                                   : dir.path;
    EXPECT_TRUE(log->contains("sFlNameState=" + logDir + "/astate.dat")) << log->joined();

    rt.setProperty("prot.state.flname", "sub/st.dat");
    log->clear();
    // The path is worked out while the driver is initialised, so a new driver is needed to see the
    // property. The relative sub/st.dat is placed under the working directory.
    makeSelfTest();
    EXPECT_TRUE(log->contains("sFlNameState=" + dir.path + "/sub/st.dat")) << log->joined();
}

TEST(MsgOrvenaObj, AssignCopiesOrClears) {
    GRefPtr<pvtest::CaptureLogger> log = pvtest::captureDefaultLogger();
    GRefPtr<MsgOrvenaObj> msg(new MsgOrvenaObj(0));
    EXPECT_EQ(msg.get(), msg->getInterface("MsgOrvenaObj"));
    EXPECT_EQ(nullptr, msg->getInterface("MsgNlkObj"));
    const unsigned char bytes[] = {'a', 'b', 'c'};
    // The result is false for a good copy as well as for a null source, so the buffer's size and
    // the log tell the two apart.
    EXPECT_FALSE(msg->assignMsgPpEcr(bytes, 3));
    EXPECT_EQ(3, msg->getMsgBuffer().getSize());
    EXPECT_TRUE(log->contains("nSize = 3"));
    // The null source wins over the length of 3: the three bytes stored above are dropped and
    // nothing is read.
    EXPECT_FALSE(msg->assignMsgPpEcr(nullptr, 3));
    EXPECT_EQ(0, msg->getMsgBuffer().getSize());
    EXPECT_TRUE(log->contains("Error 1"));
}

} // namespace
} // namespace orvenatest
