// Message, decorator, field and field-descriptor bases.
#include <gtest/gtest.h>

#include <cstring>

#include "prot/base/AFieldDescr.h"
#include "prot/base/AMsgDecor.h"
#include "prot/base/AMsgField.h"
#include "prot/base/AMsgObj.h"
#include "testing/support/CaptureLogger.h"

namespace prottest {
namespace {

using basalt::base::GRefPtr;
using prot::base::AFieldDescr;
using prot::base::AMsgDecor;
using prot::base::AMsgField;
using prot::base::AMsgObj;

// Exercises the message, decorator and field bases through minimal subclasses that fill in the
// methods a concrete class has to supply. Fields are created with a message as owner but join its
// list only through addField. A field's text goes from setValueStr through the createFieldStr
// override into setValue, and the attached descriptor then decides which fill bytes isEmpty
// ignores.
class Msg : public AMsgObj {
public:
    String getMsgName() override { return "Msg"; }
    GRefPtr<basalt::base::GCharBuffer> getMsgBody() override { return GRefPtr<basalt::base::GCharBuffer>(); }
};

class Decor : public AMsgDecor {
public:
    Decor() = default;
    explicit Decor(AMsgObj* m) : AMsgDecor(m) {}
    String getMsgName() override { return "Decor"; }
    GRefPtr<basalt::base::GCharBuffer> getMsgBody() override { return GRefPtr<basalt::base::GCharBuffer>(); }
};

class Descr : public AFieldDescr {
public:
    // Only format code and fill byte vary between tests; the other properties are fixed.
    Descr(int32_t fmt, unsigned char fill) : m_fmt(fmt), m_fill(fill) {}
    int32_t getFormatCode() const override { return m_fmt; }
    int32_t getExtra1() const override { return 0; }
    int32_t getMinLength() const override { return 0; }
    int32_t getMaxLength() const override { return 99; }
    bool isFixedLength() const override { return false; }
    int32_t getExtra2() const override { return 0; }
    unsigned char getFillByte() const override { return m_fill; }
    bool checkHook1() override { return false; }
    bool checkHook2() override { return false; }

private:
    int32_t m_fmt;
    unsigned char m_fill;
};

// A field whose text setter records its fill byte and stores the text.
class Field : public AMsgField {
public:
    Field(AMsgObj* owner, uint8_t n) : AMsgField(owner, n) {}
    void trace(int32_t, basalt::logger::ILogger*) override {}
    GRefPtr<basalt::base::GBaseObj> getFieldObj() override { return GRefPtr<basalt::base::GBaseObj>(); }
    String getFieldName() override { return "f"; }
    bool createFieldStr(const char* text, unsigned char fill) override {
        lastFill = fill;
        // The length comes from strlen, so text set this way ends at its first zero byte. Values
        // that contain zero bytes have to go through setValue with a length.
        return setValue(text, static_cast<int32_t>(std::strlen(text)));
    }
    void setDescr(AFieldDescr* d) { m_pDescr = d; }
    // -1 lies outside the byte range 0 to 255, so it shows that createFieldStr has not been called
    // yet.
    int lastFill = -1;
};

class MsgTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The logger type is set before the first message exists. Without global properties the
        // setting is skipped.
        if (auto* props = basalt::utils::prop::getGlobalProperties())
            props->setProperty("log.type", "null");
        msg = new Msg();
    }
    GRefPtr<Msg> msg;
};

TEST_F(MsgTest, FieldListAndDefaults) {
    EXPECT_FALSE(msg->addField(nullptr));
    EXPECT_TRUE(msg->getFieldList().empty());
    GRefPtr<Field> f1(new Field(msg.get(), 3)), f2(new Field(msg.get(), 4));
    EXPECT_TRUE(msg->addField(f1.get()));
    EXPECT_TRUE(msg->addField(f2.get()));
    EXPECT_TRUE(msg->addField(f1.get()));  // duplicates are not looked for
    ASSERT_EQ(msg->getFieldList().size(), 3u);
    // The list keeps the order of the calls: f1, f2, f1. The refused null left no empty slot.
    EXPECT_EQ(msg->getFieldList()[1].get(), f2.get());
    // Msg does not override getClassName, so the name of its base comes back.
    EXPECT_STREQ(msg->getClassName(), "AMsgObj");
    EXPECT_NE(msg->getInterface("AMsgObj"), nullptr);
    EXPECT_NE(msg->getInterface("APrData"), nullptr);
    EXPECT_EQ(msg->getInterface("AMsgDecor"), nullptr);
    EXPECT_FALSE(msg->createMsgBuffer());
    EXPECT_EQ(msg->parseNew(nullptr, 0), -1);
    EXPECT_EQ(msg->parseMsgNew(nullptr, 0), -1);
    EXPECT_FALSE(msg->parse("x", 1, 0));
    // The refused parse leaves its failure in the return code.
    EXPECT_EQ(msg->getRetCode(), -1);
    EXPECT_EQ(msg->toString(), "");
}

TEST_F(MsgTest, DecoratorHoldsItsMessage) {
    GRefPtr<Decor> empty(new Decor());
    EXPECT_FALSE(empty->hasDecorated());
    EXPECT_EQ(empty->getDecorated(), nullptr);
    EXPECT_STREQ(empty->getClassName(), "AMsgDecor");
    const int32_t before = msg->getRefCount();
    {
        GRefPtr<Decor> d(new Decor(msg.get()));
        EXPECT_TRUE(d->hasDecorated());
        EXPECT_EQ(d->getDecorated(), msg.get());
        // The decorator holds one counted reference to its message and gives it back when it is
        // destroyed.
        EXPECT_EQ(msg->getRefCount(), before + 1);
    }
    EXPECT_EQ(msg->getRefCount(), before);
}

TEST_F(MsgTest, FieldValues) {
    GRefPtr<Field> f(new Field(msg.get(), 7));
    EXPECT_TRUE(f->isEmpty());
    EXPECT_EQ(f->getValueStr(), "");
    EXPECT_EQ(f->getValueHex(), "");
    EXPECT_EQ(f->getFldNmb(), 7);
    EXPECT_STREQ(f->getClassName(), "GBaseObj");

    const unsigned char bytes[] = {0x01, 0xAB, 0x00};
    f->setValue(bytes, 3);
    // Each byte becomes four characters, a backslash, an x and two hex digits, and the zero byte
    // is kept.
    EXPECT_EQ(f->getValueHex(), "\\x01\\xAB\\x00");
    // The explicit length 3 is needed, since a plain C string would end before the zero byte.
    EXPECT_EQ(f->getValueStr(), std::string("\x01\xAB\x00", 3));
    EXPECT_FALSE(f->isEmpty());
    EXPECT_EQ(f->getByteAt(1), 0xAB);
    // An index past the end reads as 0, the same as the real zero byte at index 2, so callers
    // cannot tell the two apart by the result.
    EXPECT_EQ(f->getByteAt(3), 0);
    f->setByteAt(2, 0x5A);
    EXPECT_EQ(f->getByteAt(2), 0x5A);
    EXPECT_EQ(f->setByteAt(-1, 1), -1);

    unsigned char forty[40];
    for (int i = 0; i < 40; ++i)
        forty[i] = static_cast<unsigned char>(i * 7);
    f->setValue(forty, 40);
    // 40 bytes at four characters each give 160, so long values are not cut.
    EXPECT_EQ(f->getValueHex().size(), 160u);

    EXPECT_TRUE(f->setValueStr("AB"));
    // With no descriptor attached, the text setter passes a space as fill.
    EXPECT_EQ(f->lastFill, 0x20);
    EXPECT_EQ(f->getValueStr(), "AB");

    f->clear();
    // clear resets the field number too, here from 7 to 0, and not just the value.
    EXPECT_EQ(f->getFldNmb(), 0);
}

TEST_F(MsgTest, EmptinessFollowsTheDescriptorFill) {
    struct Case {
        int32_t fmt;
        unsigned char fill;
        const char* value;
        bool empty;
    } cases[] = {
        {3, ' ', "   ", true},
        {3, ' ', "  a ", false},
        {2, '0', "0000", true},
        {9, '0', "0000", false},  // format 9 keeps its fill
        {1, 0x00, "", true},
    };
    for (const Case& c : cases) {
        GRefPtr<Field> f(new Field(msg.get(), 1));
        // No local variable keeps the new descriptor, so the field's m_pDescr is the only handle
        // on it.
        f->setDescr(new Descr(c.fmt, c.fill));
        f->setValueStr(c.value);
        // The value counts as empty when nothing but fill is in it: "  a " still holds the a,
        // while "0000" with fill '0' holds nothing except in format 9.
        EXPECT_EQ(f->isEmpty(), c.empty) << c.fmt << " '" << c.value << "'";
        EXPECT_NE(f->getFieldDescr(), nullptr);
    }
    GRefPtr<Field> zeros(new Field(msg.get(), 1));
    zeros->setDescr(new Descr(1, 0x00));
    const unsigned char z[] = {0, 0};
    // setValue is needed here because the text setter would measure these two zero bytes as length
    // 0 and store none of them.
    zeros->setValue(z, 2);
    EXPECT_TRUE(zeros->isEmpty());
    GRefPtr<Field> plain(new Field(msg.get(), 1));
    plain->setValueStr("   ");  // no descriptor: nothing removed
    EXPECT_FALSE(plain->isEmpty());
}

} // namespace
} // namespace prottest
