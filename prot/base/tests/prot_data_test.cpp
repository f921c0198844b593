// Data objects, command objects and the protocol events.
#include <gtest/gtest.h>

#include <cstring>

#include "prot/base/ACmdObj.h"
#include "prot/base/APrData.h"
#include "prot/base/APrEvent.h"
#include "prot/base/EvProtCancel.h"
#include "prot/base/EvProtIngStatus.h"
#include "prot/base/tests/ProtTestSupport.h"

using namespace prot::base;
using basalt::base::GRefPtr;

namespace {

// Adds nothing of its own: toString is empty and trace writes nothing. The parse, return code and
// buffer calls below therefore exercise the base class.
class PlainData : public APrData {
public:
    String toString() override { return String(); }
    void trace(basalt::logger::ILogger*) override {}
};

class DataTest : public ::testing::Test {
protected:
    void SetUp() override { prottest::quietDefaultLogger(); }
};

// The code is stored whatever its value; the answer only says whether it was zero. Positive codes
// count as failure just like negative ones.
TEST_F(DataTest, SetRetCodeAnswersSuccessOnlyForZero) {
    GRefPtr<PlainData> d(new PlainData());
    EXPECT_TRUE(d->setRetCode(0));
    EXPECT_FALSE(d->setRetCode(-1));
    EXPECT_EQ(-1, d->getRetCode());
    EXPECT_FALSE(d->setRetCode(5));
    EXPECT_EQ(5, d->getRetCode());
}

// Both hooks answer false in the base, but parse leaves the earlier 7 in place while parseDop
// overwrites it with -1. After a false answer from parse, the return code may thus be an old one.
TEST_F(DataTest, BaseParseKeepsCodeFurtherHookSetsMinusOne) {
    GRefPtr<PlainData> d(new PlainData());
    d->setRetCode(7);
    EXPECT_FALSE(d->parse("abc", 3, 0));
    EXPECT_EQ(7, d->getRetCode());
    EXPECT_FALSE(d->parseDop("abc", 3, 0));
    EXPECT_EQ(-1, d->getRetCode());
}

// The copy is taken before the second setBuffer and must still hold "hello" after it. Comparing
// "xy" as a C string also shows that a zero byte follows the data, although getSize counts only
// the two bytes given.
TEST_F(DataTest, BufferCopyIsSeparateAndSetReplaces) {
    GRefPtr<PlainData> d(new PlainData());
    d->setBuffer("hello", 5);
    GRefPtr<basalt::base::GCharBuffer> copy = d->getBufCopy();
    ASSERT_FALSE(copy.isNull());
    d->setBuffer("xy", 2);
    EXPECT_EQ(2, d->getBuffer().getSize());
    EXPECT_STREQ("xy", reinterpret_cast<const char*>(d->getData()));
    EXPECT_EQ(5, copy->getSize());
    EXPECT_STREQ("hello", reinterpret_cast<const char*>(copy->getData()));
    // Null data empties the buffer, and the size of 4 passed with it is ignored.
    d->setBuffer(nullptr, 4);
    EXPECT_EQ(0, d->getBuffer().getSize());
}

TEST_F(DataTest, InterfacesAndStartState) {
    GRefPtr<PlainData> d(new PlainData());
    EXPECT_STREQ("APrData", d->getClassName());
    // getInterface answers the object's own IGUnk pointer for a name it knows, and null for an
    // unknown or null name.
    EXPECT_EQ(static_cast<basalt::base::IGUnk*>(d.get()), d->getInterface("APrData"));
    EXPECT_EQ(nullptr, d->getInterface("ACmdObj"));
    EXPECT_EQ(nullptr, d->getInterface(nullptr));
    EXPECT_EQ(0, d->getRetCode());
    EXPECT_NE(nullptr, d->getProperties());
}

TEST_F(DataTest, AddCommandRefusesNullAndKeepsOrder) {
    GRefPtr<ACmdObj> cmd(new ACmdObj());
    EXPECT_FALSE(cmd->hasCommands());
    EXPECT_FALSE(cmd->addCommand(nullptr));
    EXPECT_FALSE(cmd->hasCommands());
    // The list can be fetched even before a command is added, and a refused null leaves it empty.
    EXPECT_EQ(0, cmd->getCommands()->size());

    GRefPtr<ACmdObj> a(new ACmdObj());
    GRefPtr<ACmdObj> b(new ACmdObj());
    EXPECT_TRUE(cmd->addCommand(a.get()));
    EXPECT_TRUE(cmd->addCommand(b.get()));
    EXPECT_TRUE(cmd->hasCommands());
    ASSERT_EQ(2, cmd->getCommands()->size());
    basalt::utils::AList::ObjRef first;
    cmd->getCommands()->getNext(first, true);
    EXPECT_EQ(static_cast<basalt::base::GBaseObj*>(a.get()), first.get());
    // first holds a reference of its own, so it is released before the count is read. What remains
    // is a and the list, which makes 2.
    first.reset();
    // The list holds its own references.
    EXPECT_EQ(2, a->getRefCount());
    EXPECT_STREQ("ACmdObj", cmd->getClassName());
    EXPECT_NE(nullptr, cmd->getInterface("ACmdObj"));
    EXPECT_EQ(nullptr, cmd->getInterface("APrData"));
}

// A year after 2000 shows that the constructor filled the time in rather than leaving it zero.
TEST_F(DataTest, EventRecordsCreationTime) {
    GRefPtr<APrEvent> ev(new APrEvent());
    EXPECT_STREQ("APrEvent", ev->getClassName());
    ASSERT_NE(nullptr, ev->getTime());
    EXPECT_GT(ev->getTime()->getYear(), 2000);
}

// The event answers to its own name and to both of its base names, but not to its sibling
// EvProtStatus. Event id 1012 tells it from the status event's 1011, since kind 7 and state 1 are
// the same for both. The constructor argument becomes the source id.
TEST_F(DataTest, CancelEventInterfacesAndCodes) {
    GRefPtr<EvProtCancel> ev(new EvProtCancel(212));
    basalt::base::IGUnk* self = static_cast<basalt::base::IGUnk*>(ev.get());
    EXPECT_EQ(self, ev->getInterface("EvProtCancel"));
    EXPECT_EQ(self, ev->getInterface("EvProtIngBase"));
    EXPECT_EQ(self, ev->getInterface("GSubjEvent"));
    EXPECT_EQ(nullptr, ev->getInterface("APrData"));
    EXPECT_EQ(nullptr, ev->getInterface("EvProtStatus"));
    EXPECT_STREQ("EvProtCancel", ev->getClassName());
    EXPECT_EQ(1012, ev->getEventId());
    EXPECT_EQ(212, ev->getSourceId());
    EXPECT_EQ(7, ev->getKind());
    EXPECT_EQ(1, ev->getState());
    EXPECT_EQ(0, ev->getBuffer().getSize());
}

// The class name and interface name are "EvProtStatus", not the C++ name EvProtIngStatus, so
// lookups by name must use the shorter form.
TEST_F(DataTest, StatusEventTextsAndInterfaces) {
    GRefPtr<EvProtIngStatus> plain(new EvProtIngStatus(5, "ВСТАВЬТЕ КАРТУ"));
    EXPECT_EQ("ВСТАВЬТЕ КАРТУ", plain->getStatus());
    EXPECT_EQ("", plain->getExtra());
    EXPECT_EQ(1011, plain->getEventId());
    EXPECT_EQ(5, plain->getSourceId());
    EXPECT_EQ(7, plain->getKind());
    EXPECT_EQ(1, plain->getState());
    EXPECT_STREQ("EvProtStatus", plain->getClassName());
    basalt::base::IGUnk* self = static_cast<basalt::base::IGUnk*>(plain.get());
    EXPECT_EQ(self, plain->getInterface("EvProtStatus"));
    EXPECT_EQ(self, plain->getInterface("EvProtIngBase"));
    EXPECT_EQ(self, plain->getInterface("GSubjEvent"));
    EXPECT_EQ(nullptr, plain->getInterface("EvProtCancel"));

    GRefPtr<EvProtIngStatus> extra(new EvProtIngStatus(5, "A", "B"));
    EXPECT_EQ("B", extra->getExtra());
    // Null status text is stored as an empty string, and so is an extra text that was not given.
    GRefPtr<EvProtIngStatus> none(new EvProtIngStatus(5, nullptr));
    EXPECT_EQ("", none->getStatus());
}

} // namespace
