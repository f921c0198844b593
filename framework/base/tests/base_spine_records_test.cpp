// Error handler, return-code holder and version records.
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "framework/base/GErrorHandler.h"
#include "framework/base/Version.h"

using namespace basalt::base;

namespace {
// Sees the compound setters through its single setters.
class Spy : public GErrorHandler {
public:
    int codeCalls = 0;
    int extTextCalls = 0;
    // The count goes up first, then the base stores the code, so the handler still behaves
    // normally while it is watched.
    int32_t setErrorCode(int32_t c) override {
        ++codeCalls;
        return GErrorHandler::setErrorCode(c);
    }
    void setExtErrorText(const char* t) override {
        ++extTextCalls;
        GErrorHandler::setExtErrorText(t);
    }
};

class MyVersion : public Version {
public:
    const char* getVerPrefix() const override { return "mine"; }
};
}  // namespace

TEST(SpineRecords, ErrorHandler) {
    GErrorHandler h;
    EXPECT_FALSE(h.isError());
    EXPECT_EQ(h.getErrorCode(), 0);
    EXPECT_EQ(h.getExtErrorCode(), 0);
    EXPECT_STREQ(h.getErrorText(), "");
    EXPECT_STREQ(h.getExtErrorText(), "");
    EXPECT_STREQ(h.getClassName(), "GBaseObj");

    EXPECT_EQ(h.setError(5, "bad"), 5);
    EXPECT_TRUE(h.isError());
    EXPECT_STREQ(h.getErrorText(), "bad");
    // A null text is ignored: it neither clears "bad" nor stores an empty text.
    h.setErrorText(nullptr);
    EXPECT_STREQ(h.getErrorText(), "bad");
    // Clearing resets the code alone. The old text stays readable, so a caller must ask isError()
    // and not judge by the text.
    h.clearError();
    EXPECT_FALSE(h.isError());
    EXPECT_STREQ(h.getErrorText(), "bad");

    EXPECT_EQ(h.setError(7, "e", -3, "x"), 7);
    EXPECT_EQ(h.getExtErrorCode(), -3);
    EXPECT_STREQ(h.getExtErrorText(), "x");
    // The extended code is taken and returned even with a null text, which leaves the earlier "x"
    // in place.
    EXPECT_EQ(h.setExtError(9, nullptr), 9);
    EXPECT_STREQ(h.getExtErrorText(), "x");
    // These two lookups answer with a null pointer, unlike the text getters above, which start as
    // empty strings.
    EXPECT_EQ(h.getErrorDescr(5), nullptr);
    EXPECT_EQ(h.getErrorExtDescr(0), nullptr);

    Spy s;
    // The call goes through the interface, and a count of one each shows that the four-argument
    // setter passes through both virtual setters exactly once.
    IGErrorHandler& i = s;
    i.setError(1, "a", 2, "b");
    EXPECT_EQ(s.codeCalls, 1);
    EXPECT_EQ(s.extTextCalls, 1);
}

TEST(SpineRecords, RetCode) {
    GRetCodeHndl r;
    // -9999 marks a holder without a result, so that 0 can be stored as a real code.
    EXPECT_EQ(r.getCode(), -9999);
    EXPECT_STREQ(r.getText(), "");
    EXPECT_EQ(r.set(0, "ok"), 0);
    EXPECT_EQ(r.getCode(), 0);
    // Only the code returns to -9999; the text of the last result remains.
    r.reset();
    EXPECT_EQ(r.getCode(), -9999);
    EXPECT_STREQ(r.getText(), "ok");
}

TEST(SpineRecords, Version) {
    Version v;
    // Each byte is one part, highest first: 0x04080207 reads as 4, 8, 2, 7.
    EXPECT_EQ(v.getVersion(), 0x04080207u);
    EXPECT_STREQ(v.getVersionStr(), "4.8.2.7d");
    EXPECT_STREQ(v.getVerPrefix(), "basalt Ver.4.8.2.7d VcNew");
    EXPECT_STREQ(v.getDescription(), "basalt Ver.4.8.2.7d VcNew");
    EXPECT_STREQ(v.getDescription("x"), "basalt Ver.4.8.2.7d VcNew,x");
    EXPECT_STREQ(v.getDescription(nullptr), v.getDescription());
    // Parts count from 1 at the highest byte to 4 at the lowest; an index outside that range gives
    // 0.
    const int parts[][2] = {{0, 0}, {1, 4}, {2, 8}, {3, 2}, {4, 7}, {5, 0}, {-1, 0}};
    for (const auto& p : parts)
        EXPECT_EQ(v.getVersionPart(p[0]), p[1]) << p[0];

    // Given a number but no letter, the constructor takes 'a', while the default version above
    // ends in 'd'.
    EXPECT_STREQ(Version(0x0A0B0C0D).getVersionStr(), "10.11.12.13a");
    Version z(0x01020304, 'z');
    Version c(z);
    EXPECT_EQ(c.getVersion(), 0x01020304u);
    EXPECT_STREQ(c.getVersionStr(), "1.2.3.4z");
    v = z;
    EXPECT_STREQ(v.getVersionStr(), "1.2.3.4z");

    // An overriding prefix changes both descriptions.
    MyVersion m;
    EXPECT_STREQ(m.getDescription(), "mine");
    EXPECT_STREQ(m.getDescription("y"), "mine,y");
    // Texts that do not fit are cut to their buffers (64 bytes with the zero).
    std::string extra(100, 'e');
    // The prefix has 25 characters and the comma makes 26, so 37 of the 100 letters fit before the
    // closing zero.
    EXPECT_EQ(std::string(Version().getDescription(extra.c_str())).size(), 63u);
    EXPECT_STREQ(Version(0xFFFFFFFF, 'q').getVersionStr(), "255.255.255.255q");
}

// A text handed out stays valid: after other texts, and after its thread ended.
TEST(SpineRecords, VersionTextsLiveWithTheProcess) {
    // Both objects are gone at the end of their statements, so the pointers must lead to storage
    // outside them.
    const char* first = Version(0x01020304, 'z').getVersionStr();
    const char* desc = Version(0x01020304, 'z').getDescription("a");
    EXPECT_STREQ(Version(0x05060708, 'y').getVersionStr(), "5.6.7.8y");
    EXPECT_STREQ(Version().getDescription("b"), "basalt Ver.4.8.2.7d VcNew,b");
    EXPECT_STREQ(first, "1.2.3.4z");
    EXPECT_STREQ(desc, "basalt Ver.1.2.3.4z VcNew,a");

    const char* fromThread = nullptr;
    std::thread([&] { fromThread = Version(0x09090909, 'x').getVerPrefix(); }).join();
    // The second thread builds another text after the first thread ended, which would show if the
    // first text's storage had been reused.
    std::thread([] { (void)Version(0x07070707, 'w').getVerPrefix(); }).join();
    EXPECT_STREQ(fromThread, "basalt Ver.9.9.9.9x VcNew");
}
