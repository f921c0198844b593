// Parts of the Android component that no platform method reaches: the debug
// buffer, the external event and the error report; in process.
#include "addin_android_fixture.h"

#include "addin/android/AddInTAMSOEcr.h"
#include "addin/android/CVariant.h"
#include "addin/android/jni_support.h"
#include "testing/addin_host/addin_host.h"
#include "testing/addin_host/jvm_host.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace script = addinhost::script;
using Calls = std::vector<std::string>;

namespace {

// Members are destroyed in reverse order of declaration, so conn_ outlives the helper it holds by
// raw pointer and the component that was initialised with its handle.
class AndroidUnit : public ::testing::Test {
 protected:
  // The order matters: the virtual machine is registered first, the helper is offered before Init
  // asks the connection for anything, and the script is reset last, so each test starts with an
  // empty call list.
  void SetUp() override {
    ASSERT_NE(addinhost::javaVm(), nullptr) << addinhost::jvmError();
    ASSERT_EQ(JNI_OnLoad(addinhost::javaVm(), nullptr), JNI_VERSION_1_6);
    helper_ = std::make_unique<addinhost::AndroidHelper>(addinhost::driverClassDir("normal"));
    conn_.offer(addinhost::platform::kAndroidComponentHelper, helper_.get());
    comp_ = std::make_unique<CAddInTAMSOEcr>();
    ASSERT_TRUE(comp_->Init(conn_.handle()));
    ASSERT_TRUE(comp_->Driver().Recorder() && comp_->Driver().Recorder()->IsReady());
    script::reset();
  }
  // The component goes first, while the helper object it was bound through still exists.
  void TearDown() override {
    comp_.reset();
    helper_.reset();
  }

  addinhost::RecordingConnection conn_;
  std::unique_ptr<addinhost::AndroidHelper> helper_;
  std::unique_ptr<CAddInTAMSOEcr> comp_;
};

}  // namespace

TEST_F(AndroidUnit, DebugTextGoesToJavaAtTheLineFeed) {
  comp_->logDebug("ab");
  comp_->logDebug(-12);
  const unsigned char bytes[] = {0x0A, 0xFF};
  // Bytes are appended as upper-case hex pairs, so the 0x0A here becomes the text "0A" and does
  // not count as a line feed. The buffer is then "ab", "-12" and "0AFF" run together.
  comp_->logDebug(bytes, 2);
  EXPECT_STREQ(comp_->DebugBuffer(), "ab-120AFF");
  EXPECT_TRUE(script::calls().empty());
  comp_->logDebug(" конец\n");
  // The recorder's list is split at line feeds: the message ends with one.
  EXPECT_EQ(script::calls(), (Calls{"debugMessage(\"ab-120AFF конец", "\")"}));
  EXPECT_STREQ(comp_->DebugBuffer(), "");
}

TEST_F(AndroidUnit, OverlongDebugTextIsCutWithinTheBuffer) {
  // 60000 two-byte letters: only 49999 fit in 99999 bytes.
  std::string big;
  for (int i = 0; i < 60000; ++i) big += "Ж";
  comp_->logDebug(big.c_str());
  // 49999 letters take 99998 bytes. The next letter would need two bytes where one is left, so it
  // is dropped whole instead of being split.
  EXPECT_EQ(std::string(comp_->DebugBuffer()).size(), 99998u);
  comp_->logDebug("more");
  // Only the "m" of "more" goes into the last free byte.
  EXPECT_EQ(std::string(comp_->DebugBuffer()).size(), 99998u + 1);  // one more byte fitted
  // A line feed flushes the buffer even when there is no room left to store it.
  comp_->logDebug("\n");
  ASSERT_EQ(script::calls().size(), 1u);  // the cut text lost its line feed
  EXPECT_STREQ(comp_->DebugBuffer(), "");
}

TEST_F(AndroidUnit, ExternalEventAndErrorReportNeedAConnection) {
  comp_->sendMessageFromEvent();
  ASSERT_EQ(conn_.events.size(), 1u);
  EXPECT_EQ(conn_.events[0].source, u"CAddInTAMSOEcr");
  EXPECT_EQ(conn_.events[0].message, u"OnChange");
  EXPECT_EQ(conn_.events[0].data, u"_");
  comp_->addError(3, L"TAMSOEcr", L"сбой", 9);
  ASSERT_EQ(conn_.errors.size(), 1u);
  EXPECT_EQ(conn_.errors[0].description, u"сбой");
  // Done forgets the connection.
  comp_->Done();
  // With no connection both calls do nothing, so the counts below stay at one.
  comp_->sendMessageFromEvent();
  comp_->addError(3, L"x", L"y", 0);
  EXPECT_EQ(conn_.events.size(), 1u);
  EXPECT_EQ(conn_.errors.size(), 1u);
}

TEST_F(AndroidUnit, VersionGoesThroughRunMethodReturnString) {
  script::set("getVersion", "2.4.1");
  auto buf = std::make_unique<char[]>(CVariant::kTextSize);
  ASSERT_TRUE(comp_->Driver().GetVersion(buf.get()));
  EXPECT_STREQ(buf.get(), "2.4.1");
  CTamsoRecorder* r = comp_->Driver().Recorder();
  char small[8];
  script::set("getVersion", "ЖЖЖЖЖ");  // ten bytes: three letters fit in seven
  // Eight bytes leave seven for text. Three letters take six, and the seventh byte stays unused
  // because half a letter would be broken UTF-8.
  ASSERT_TRUE(r->RunMethodReturnString(jmGetVersion, small, sizeof small));
  EXPECT_STREQ(small, "ЖЖЖ");
}

TEST(AndroidVariant, TextsTravelAsUtf8AndAreCutAtACharacterBoundary) {
  addinhost::Args a;
  std::string big;
  for (size_t i = 0; i < CVariant::kTextSize / 2; ++i) big += "Ж";  // 2,000,000 bytes
  a.wstr("Привет").wstr(big).r8(12.99).i4(250).boolean(false).nullWstr();
  CVariant w0(&a[0]);
  w0.LoadFromVariant();
  EXPECT_STREQ(w0.GetChars(), "Привет");
  CVariant w1(&a[1]);
  w1.LoadFromVariant();
  // The text is exactly kTextSize bytes long and the terminator needs one of them, so the last
  // two-byte letter is given up.
  EXPECT_EQ(std::string(w1.GetChars()).size(), CVariant::kTextSize - 2);
  CVariant w2(&a[2]);
  w2.LoadFromVariant();
  // One load fills the number and the text views alike: 12.99 is cut, not rounded, to 12, and its
  // text keeps the fraction.
  EXPECT_EQ(w2.GetInt(), 12);
  EXPECT_STREQ(w2.GetChars(), "12.99");
  CVariant w3(&a[3]);
  w3.LoadFromVariant();
  EXPECT_EQ(w3.GetDouble(), 250.0);
  CVariant w4(&a[4]);
  w4.LoadFromVariant();
  EXPECT_STREQ(w4.GetChars(), "false");
  CVariant w5(&a[5]);
  w5.LoadFromVariant();
  EXPECT_STREQ(w5.GetChars(), "");

  addinhost::CountingMemory mem;
  w0.GetChars();
  ASSERT_TRUE(w0.SaveToVariant(&mem));
  EXPECT_EQ(a[0].vt, VTYPE_PSTR);
  EXPECT_EQ(std::string(a[0].pstrVal, a[0].strLen), "Привет");
  // The returned text must lie in memory obtained from the manager given to the save, since the
  // platform is the one to free it.
  EXPECT_TRUE(mem.contains(a[0].pstrVal, a[0].strLen));
}

TEST(AndroidJni, NoVmMeansNoEnvironment) {
  // Dropping the machine here does not disturb the AndroidUnit tests, whose SetUp calls JNI_OnLoad
  // again.
  JNI_OnUnload(nullptr, nullptr);
  EXPECT_EQ(getJniEnv(), nullptr);
  // A component without a binding answers false and calls nothing.
  CAddInTAMSOEcr comp;
  addinhost::RecordingConnection conn;
  ASSERT_TRUE(comp.Init(&conn));
  addinhost::Args a;
  a.wstr("");
  tVariant ret{};
  // The call itself succeeds; the method's refusal travels in ret as a boolean false.
  EXPECT_TRUE(comp.CallAsFunc(5, &ret, a.data(), a.count()));
  EXPECT_EQ(ret.vt, VTYPE_BOOL);
  EXPECT_FALSE(ret.bVal);
}
