// The Android add-in as the platform sees it, over a real Java VM and the
// recording Java driver.
#include "addin_android_fixture.h"

#include <algorithm>
#include <thread>

using addinhost::AddIn;
using addinhost::Args;
using addinhost::text;
using droidtest::AndroidTest;
namespace script = addinhost::script;

using Calls = std::vector<std::string>;

namespace {

// The eight parameters of a card operation: DeviceID, MerchantNumber, Amount,
// CardNumber, ReceiptNumber, RRNCode, AuthorizationCode, receipt text.
void cardArgs(Args& a) {
  // The texts all differ except the empty receipt, so a value sent to the wrong Java setter shows
  // up in the recorded calls.
  a.wstr("DEV").i4(7).r8(150.5).wstr("1234").wstr("17").wstr("RRN1").wstr("AUTH1").wstr("");
}

// In the order the add-in asks for them after a purchase; the tests compare whole call lists, so
// the order counts.
const Calls kCardGetters = {"getCardNumber", "getReceiptNumber", "getRRNCode",
                            "getAuthorizationCode", "getSlip"};

Calls concat(Calls a, const Calls& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The slip holds Cyrillic letters and a line break, so a purchase also checks the conversion from
// Java's UTF-16 to UTF-8 beyond plain ASCII.
void scriptCardAnswers() {
  script::set("getCardNumber", "220220******1234");
  script::set("getReceiptNumber", "000042");
  script::set("getRRNCode", "401234567890");
  script::set("getAuthorizationCode", "AB12CD");
  script::set("getSlip", "Чек\nИТОГО 150.50");
}

}  // namespace

TEST(AddinAndroidLibrary, ExportsOnlyTheComponentAndJniEntryPoints) {
  auto names = addinhost::exportedSymbols(droidtest::addinPath());
  // Sorted so that the comparison does not depend on symbol table order. The whole list is
  // compared, so an additional export fails the test just as a lost one does.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{
                       "DestroyObject", "GetClassNames", "GetClassObject", "JNI_OnLoad",
                       "JNI_OnUnload",
                       "Java_com_stepCounterPackage_stepCounterLib_StepCounterClass_NativeTrace",
                       "SetPlatformCapabilities"}));
}

TEST_F(AndroidTest, MethodTableOfThisRevision) {
  IComponentBase* c = addin_->component();
  EXPECT_EQ(addin_->extensionName(), u"TAMSOEcr");
  EXPECT_TRUE(addin_->extensionInHostMemory());
  EXPECT_EQ(std::u16string(addin_->getClassNames()), u"CAddInTAMSOEcr");
  // The answer is the component's own capability level, not an echo of the value passed in.
  EXPECT_EQ(addin_->setPlatformCapabilities(static_cast<AppCapabilities>(2)), eAppCapabilities1);
  EXPECT_EQ(c->GetInfo(), 3300);
  EXPECT_EQ(c->GetNMethods(), 23);
  // Names this revision does not offer must answer -1 and not some neighbouring index.
  for (const char* gone : {"GetLocalizationPattern", "SetLocalization", "GetOperationByCards"})
    EXPECT_EQ(c->FindMethod(addinhost::u16(gone).c_str()), -1) << gone;
  EXPECT_EQ(c->FindMethod(u"Settlement"), 22);
  EXPECT_EQ(c->FindMethod(addinhost::u16("ИтогиДняПоКартам").c_str()), 22);
  EXPECT_EQ(c->FindMethod(u"PayByPaymentCard"), 11);
  // The lookup is case-sensitive: "Settlement" is 22, its lower-case spelling is not found.
  EXPECT_EQ(c->FindMethod(u"settlement"), -1);

  // Indexed by method number: 11 to 16 are the six card operations with 8 parameters each, 17 is
  // the payment with cash withdrawal, 18 is GetCardParametrs, and 19 and 20 are the certificate
  // operations with 11.
  const long counts[23] = {0, 1, 1, 1, 2, 1, 1, 2, 1, 1, 2, 8, 8, 8, 8, 8, 8, 9, 7, 11, 11, 1, 2};
  for (long i = 0; i < 23; ++i) {
    EXPECT_EQ(c->GetNParams(i), counts[i]) << i;
    // Looking up each method's name in both languages must lead back to the same index, which also
    // proves that no two methods share a name.
    for (long lang = 0; lang < 2; ++lang) {
      const WCHAR_T* name = c->GetMethodName(i, lang);
      ASSERT_NE(name, nullptr);
      EXPECT_EQ(c->FindMethod(name), i);
    }
  }
  // 23 is the first index past the table and 2 the first language past the two known ones; both
  // must be answered without reading outside the table.
  EXPECT_EQ(c->GetNParams(23), 0);
  EXPECT_EQ(c->GetMethodName(23, 0), nullptr);
  EXPECT_EQ(c->GetMethodName(0, 2), nullptr);
  const std::u16string ru17 = c->GetMethodName(17, 1);
  // The letter before this word in the Russian name is a Latin C, not the Cyrillic letter that
  // looks the same. Retyping the name with a Cyrillic one would change what FindMethod matches.
  EXPECT_EQ(ru17[ru17.find(addinhost::u16("Выдачей")) - 1], u'C');

  tVariant def{};
  // Preset to a type other than empty, so the check below proves that the call itself cleared the
  // variant.
  def.vt = VTYPE_I4;
  EXPECT_FALSE(c->GetParamDefValue(11, 0, &def));
  EXPECT_EQ(def.vt, VTYPE_EMPTY);
  EXPECT_TRUE(c->SetPropVal(0, &def));
  EXPECT_TRUE(c->CallAsProc(0, nullptr, 0));
  tVariant ret{};
  EXPECT_FALSE(c->CallAsFunc(23, &ret, nullptr, 0));
}

TEST_F(AndroidTest, InitBuildsTheJavaBinding) {
  // Through the platform's slots: the event-buffer depth, then the extra interface.
  EXPECT_EQ(addin_->connection.slots,
            (std::vector<std::string>{"SetEventBufferDepth", "GetInterface"}));
  // Matches the depth the recorder sets while it builds its binding.
  EXPECT_EQ(addin_->connection.eventBufferDepth, 10);
  EXPECT_EQ(addin_->connection.interfaceRequests, std::vector<int>{2});
  EXPECT_EQ(helper_->loadedNames, std::vector<std::string>{"com.brightel.tamsoecr1c.Tamso1CDriver"});
  EXPECT_EQ(helper_->activityRequests, 1);
  // One driver object, made with the activity; then the locale went to it.
  EXPECT_EQ(calls(), (Calls{"<init>(test-activity)", "setLocale(\"ru_RU\")"}));
  // A null connection is refused even though this component has already been started with a real
  // one.
  EXPECT_FALSE(addin_->component()->Init(nullptr));
}

TEST_F(AndroidTest, PurchaseForwardsTheValuesAndWritesBackThreeToSeven) {
  scriptCardAnswers();
  Args a;
  cardArgs(a);
  auto r = addin_->call("PayByPaymentCard", a);
  ASSERT_TRUE(r.returned);
  ASSERT_EQ(r.value.vt, VTYPE_BOOL);
  EXPECT_TRUE(r.value.bVal);
  // A purchase does not send the RRN and authorisation code it was given, "RRN1" and "AUTH1", yet
  // it reads both back from Java afterwards.
  EXPECT_EQ(callsSinceStart(),
            concat({"setDeviceID(\"DEV\")", "setMerchantNumber(7)", "setAmount(150.5)",
                    "setCardNumber(\"1234\")", "setReceiptNumber(\"17\")", "payByPaymentCard"},
                   kCardGetters));
  const char* expect[] = {"220220******1234", "000042", "401234567890", "AB12CD",
                          "Чек\nИТОГО 150.50"};
  // Parameter i is checked against expect[i - 3], so position 5 must hold "401234567890". The type
  // changes as well: the caller passed wide strings and gets UTF-8 ones back.
  for (int i = 3; i <= 7; ++i) {
    EXPECT_EQ(a[i].vt, VTYPE_PSTR) << i;
    EXPECT_EQ(text(a[i]), expect[i - 3]) << i;
  }
  // The platform frees the texts a component hands back, so they have to come from its memory
  // manager and not from the add-in's own heap.
  EXPECT_TRUE(addin_->textsInHostMemory(a, r));
  // Positions 0 to 2 are the caller's as they were.
  EXPECT_TRUE(a.ownsText(a[0]));
  EXPECT_EQ(a[1].vt, VTYPE_I4);
  EXPECT_EQ(a[2].vt, VTYPE_R8);

  // The Java answer is the method's value.
  script::set("payByPaymentCard", "false");
  Args b;
  cardArgs(b);
  // A fresh argument list is needed because the first call has replaced the texts in the other
  // one.
  EXPECT_FALSE(addin_->call("PayByPaymentCard", b).value.bVal);
}

TEST_F(AndroidTest, RefundAndCancelSendRrnAndAuthorisationCodeFirst) {
  // The first five setters are those of a purchase; the RRN and authorisation code follow them,
  // before the operation itself runs.
  const Calls head = {"setDeviceID(\"DEV\")", "setMerchantNumber(7)", "setAmount(150.5)",
                      "setCardNumber(\"1234\")", "setReceiptNumber(\"17\")",
                      "setRRNCode(\"RRN1\")", "setAuthorizationCode(\"AUTH1\")"};
  struct Case {
    const char* method;
    const char* java;
    Calls getters;
  };
  // The confirmation and the cancelled authorisation read back three texts only, without the RRN
  // and the authorisation code.
  const Case cases[] = {
      {"ReturnPaymentByPaymentCard", "returnPaymentByPaymentCard", kCardGetters},
      {"CancelPaymentByPaymentCard", "cancelPaymentByPaymentCard", kCardGetters},
      {"AuthConfirmationByPaymentCard", "authConfirmationByPaymentCard",
       {"getCardNumber", "getReceiptNumber", "getSlip"}},
      {"CancelAuthorisationByPaymentCard", "cancelAuthorisationByPaymentCard",
       {"getCardNumber", "getReceiptNumber", "getSlip"}},
  };
  for (const Case& c : cases) {
    // Drops the calls recorded by start-up and by the previous case, so calls() below can be
    // compared as a whole.
    script::reset();
    Args a;
    cardArgs(a);
    auto r = addin_->call(c.method, a);
    ASSERT_TRUE(r.returned) << c.method;
    EXPECT_TRUE(r.value.bVal) << c.method;
    EXPECT_EQ(calls(), concat(concat(head, {c.java}), c.getters)) << c.method;
    // Every position from 3 to 7 goes back, the ones not asked for as they came.
    EXPECT_EQ(text(a[5]), c.getters.size() == 5 ? "" : "RRN1") << c.method;
    for (int i = 3; i <= 7; ++i) EXPECT_EQ(a[i].vt, VTYPE_PSTR) << c.method << i;
  }
  // A pre-authorisation sends what a purchase sends.
  script::reset();
  Args p;
  cardArgs(p);
  EXPECT_TRUE(addin_->call("AuthorisationByPaymentCard", p).value.bVal);
  // Index 5 is the sixth call, right after the five setters; an operation that sends the RRN would
  // have setRRNCode there.
  EXPECT_EQ(calls()[5], "authorisationByPaymentCard");
}

TEST_F(AndroidTest, AControlByteInACardOperationsTextSendsNothing) {
  scriptCardAnswers();
  // DeviceID, CardNumber, ReceiptNumber, RRNCode, AuthorizationCode.
  const int positions[] = {0, 3, 4, 5, 6};
  for (const char* method : {"PayByPaymentCard", "ReturnPaymentByPaymentCard"}) {
    for (int pos : positions) {
      const bool refund = std::string(method) != "PayByPaymentCard";
      // The authorisation code at position 6 is left out for the same reason.
      if (!refund && pos >= 5) continue;  // a purchase sends no RRN
      SCOPED_TRACE(std::string(method) + " " + std::to_string(pos));
      // Indexed by parameter position; 1 and 2 are the merchant number and the amount, so their
      // entries here stay unused.
      const std::string texts[] = {"DEV", "", "", "1234", "17", "RRN1", "AUTH1"};
      Args a;
      // Puts a line break inside the chosen value, where trimming the ends cannot remove it:
      // position 3 becomes "1234\nMessageID=REF" while the other texts stay as they are.
      auto t = [&](int i) { return i == pos ? texts[i] + "\nMessageID=REF" : texts[i]; };
      a.wstr(t(0)).i4(7).r8(150.5).wstr(t(3)).wstr(t(4)).wstr(t(5)).wstr(t(6)).wstr("");
      // Taken anew in each round because the recorded calls are not reset inside this loop.
      const size_t before = calls().size();
      auto r = addin_->call(method, a);
      ASSERT_TRUE(r.returned);
      EXPECT_FALSE(r.value.bVal);
      EXPECT_EQ(calls().size(), before) << "nothing reaches Java";
      Args e;
      e.wstr("");
      // The refusal still has to reach the caller: GetLastError answers code 2 with a general
      // text, although Java took no part in the operation.
      auto err = addin_->call("GetLastError", e);
      EXPECT_EQ(err.value.lVal, 2);
      EXPECT_EQ(text(e[0]), "Ошибка при выполнении команды.");
    }
  }
  // Blanks and line ends at a value's ends are trimmed, and the call goes.
  Args a;
  // Each kind of edge white space appears once or more: " DEV\r\n" must arrive as "DEV", "1234\n"
  // as "1234" and "\t17 " as "17".
  a.wstr(" DEV\r\n").i4(7).r8(150.5).wstr("1234\n").wstr("\t17 ").wstr("RRN1").wstr("AUTH1").wstr("");
  EXPECT_TRUE(addin_->call("PayByPaymentCard", a).value.bVal);
  const Calls all = calls();
  const Calls want = {"setDeviceID(\"DEV\")", "setMerchantNumber(7)", "setAmount(150.5)",
                      "setCardNumber(\"1234\")", "setReceiptNumber(\"17\")", "payByPaymentCard"};
  // Guards the iterator arithmetic below, which would step before the beginning of a shorter list.
  ASSERT_GE(all.size(), want.size() + kCardGetters.size());
  // Cuts the last purchase out of the whole record: 6 wanted calls and 5 getters make 11, so the
  // slice runs from 11 before the end to 5 before it.
  EXPECT_EQ(Calls(all.end() - static_cast<long>(want.size() + kCardGetters.size()),
                  all.end() - static_cast<long>(kCardGetters.size())),
            want);
}

TEST_F(AndroidTest, TooFewParametersCallNothing) {
  script::reset();
  Args a;
  a.wstr("DEV").i4(7).r8(1).wstr("").wstr("").wstr("").wstr("");  // 7 of 8
  auto r = addin_->call("PayByPaymentCard", a);
  // The call counts as handled by the component; the refusal is expressed by the false value
  // alone.
  ASSERT_TRUE(r.returned);
  EXPECT_EQ(r.value.vt, VTYPE_BOOL);
  EXPECT_FALSE(r.value.bVal);

  // GetCardParametrs announces 7 parameters but needs 9.
  Args seven;
  // One device id, one flag and five texts make exactly the announced seven.
  seven.wstr("DEV").boolean(true).texts(5);
  EXPECT_EQ(addin_->component()->GetNParams(18), 7);
  EXPECT_FALSE(addin_->call("GetCardParametrs", seven).value.bVal);
  // Covers both calls above, since the record was reset only at the start of the test.
  EXPECT_TRUE(calls().empty());
}

TEST_F(AndroidTest, CardParametersWithNineParameters) {
  script::reset();
  script::set("getCardNumber", "5555");
  script::set("getCardNumberHash", "HASH");
  script::set("getPaymentAccountReference", "PAR");
  script::set("getCardType", "MIR");
  Args a;
  // Fills positions 0 to 8: the device id, the flag, six texts and an integer. The -1 is a marker
  // that would show a change.
  a.wstr("DEV").boolean(true).texts(6).i4(-1);
  auto r = addin_->call("GetCardParametrs", a);
  ASSERT_TRUE(r.returned);
  EXPECT_TRUE(r.value.bVal);
  EXPECT_EQ(calls(), (Calls{"setDeviceID(\"DEV\")", "setFromLastOperation(true)",
                            "getCardParametrs", "getCardNumber", "getCardNumberHash",
                            "getPaymentAccountReference", "getCardType", "getIsOwnCard"}));
  EXPECT_EQ(text(a[2]), "5555");
  EXPECT_EQ(text(a[3]), "HASH");
  EXPECT_EQ(text(a[4]), "PAR");
  EXPECT_EQ(text(a[5]), "MIR");
  // Position 8 is not written back.
  EXPECT_EQ(a[8].vt, VTYPE_I4);
  EXPECT_EQ(a[8].lVal, -1);
  // Only positions 2 to 5 receive texts; this one must still be the caller's own buffer.
  EXPECT_TRUE(a.ownsText(a[6]));
}

TEST_F(AndroidTest, ElectronicCertificatesKeepTheirOrderAndStatus) {
  struct Case {
    const char* method;
    Calls setters;
    const char* java;
  };
  // Shared by both operations; the amounts are recorded the way Java prints a double, so 100
  // appears as "100.0".
  const Calls tail = {"setElectronicCertificateAmount(100.0)", "setOwnFundsAmount(20.0)",
                      "setCardNumber(\"C\")", "setReceiptNumber(\"R\")"};
  // The two operations differ in order: the payment sets the basket before the merchant number,
  // the return sets it after. Only the return sends the RRN and authorisation code.
  const Case cases[] = {
      {"PayElectronicCertificate",
       concat({"setDeviceID(\"DEV\")", "setBasketID(\"B1\")", "setMerchantNumber(3)"}, tail),
       "payElectronicCertificate"},
      {"ReturnElectronicCertificate",
       concat(concat({"setDeviceID(\"DEV\")", "setMerchantNumber(3)", "setBasketID(\"B1\")"}, tail),
              {"setRRNCode(\"RRN\")", "setAuthorizationCode(\"AC\")"}),
       "returnElectronicCertificate"},
  };
  for (const Case& c : cases) {
    script::reset();
    script::set("getBasketID", "B2");
    script::set("getSlip", "slip");
    script::set("getOperationStatus", "5");
    Args a;
    // Eleven parameters: the basket id at 2, the amounts at 3 and 4, the four card texts at 5 to
    // 8, the status at 9 and the slip at 10.
    a.wstr("DEV").i4(3).wstr("B1").r8(100).r8(20).wstr("C").wstr("R").wstr("RRN").wstr("AC").i4(0).wstr("");
    auto r = addin_->call(c.method, a);
    ASSERT_TRUE(r.returned) << c.method;
    EXPECT_TRUE(r.value.bVal) << c.method;
    // Both operations read their answers in the same order, with the integer status last.
    EXPECT_EQ(calls(), concat(concat(c.setters, {c.java}),
                              {"getBasketID", "getCardNumber", "getReceiptNumber", "getRRNCode",
                               "getAuthorizationCode", "getSlip", "getOperationStatus"}))
        << c.method;
    // The basket id goes both ways: "B1" was sent, and the scripted "B2" replaces it.
    EXPECT_EQ(text(a[2]), "B2");
    EXPECT_EQ(text(a[10]), "slip");
    EXPECT_EQ(a[9].vt, VTYPE_I4);
    // The status keeps its integer type on the way back instead of becoming text.
    EXPECT_EQ(a[9].lVal, 5);
    EXPECT_EQ(a[3].vt, VTYPE_R8);
  }
}

TEST_F(AndroidTest, DescriptiveAndDeviceMethods) {
  // The back list names the parameter positions the method overwrites; the remaining ones must
  // keep the caller's value and type.
  struct Case {
    const char* method;
    int params;
    Calls calls;
    std::vector<int> back;
  };
  const Case cases[] = {
      {"GetDescription", 1, {"getDescription"}, {0}},
      {"GetParameters", 1, {"getParameters", "getParametersTable"}, {0}},
      {"SetParameter", 2, {"setParameterName(\"p0\")", "setParameterValue(\"p1\")", "setParameter"}, {}},
      {"Open", 1, {"open", "getDeviceID"}, {0}},
      {"Close", 1, {"setDeviceID(\"p0\")", "close"}, {}},
      {"DeviceTest", 2, {"deviceTest", "getDeviceTestDescription", "getDeviceTestDemoModeIsActivated"}, {0, 1}},
      {"GetAdditionalActions", 1, {"getAdditionalActions", "getAdditionalActionsTable"}, {0}},
      {"DoAdditionalAction", 1, {"setAdditionalActionName(\"p0\")", "doAdditionalAction"}, {}},
      {"TerminalParamters", 2, {"setDeviceID(\"p0\")", "terminalParamters", "getTerminalParamters"}, {1}},
      {"EmergencyReversal", 1, {"setDeviceID(\"p0\")", "emergencyReversal"}, {}},
      {"Settlement", 2, {"setDeviceID(\"p0\")", "settlement", "getSlip"}, {1}},
  };
  for (const Case& c : cases) {
    script::reset();
    Args a;
    // Each argument carries its own position as text, "p0" or "p1", so the expected calls show
    // which parameter went to which setter.
    for (int i = 0; i < c.params; ++i) a.wstr(std::string("p").append(std::to_string(i)));
    auto r = addin_->call(c.method, a);
    ASSERT_TRUE(r.returned) << c.method;
    // No answers are scripted here, so this also relies on the Java driver's boolean methods
    // answering true by default.
    EXPECT_TRUE(r.value.bVal) << c.method;
    EXPECT_EQ(calls(), c.calls) << c.method;
    for (int i = 0; i < c.params; ++i) {
      const bool back = std::find(c.back.begin(), c.back.end(), i) != c.back.end();
      // A written-back position holds the Java text ("" unscripted) as UTF-8.
      EXPECT_EQ(a[i].vt, back ? VTYPE_PSTR : VTYPE_PWSTR) << c.method << i;
      EXPECT_EQ(text(a[i]), back ? std::string() : std::string("p").append(std::to_string(i))) << c.method << i;
    }
  }
  // The description is true even when Java answers nothing else.
  script::reset();
  script::set("getDescription", "");
  Args d;
  d.wstr("x");
  // getDescription returns text and no boolean, so the method's value says only that the Java call
  // went through.
  EXPECT_TRUE(addin_->call("GetDescription", d).value.bVal);
}

TEST_F(AndroidTest, RevisionAndLastErrorAreJavaIntegers) {
  script::set("getInterfaceRevision", "3003");
  script::set("getLastError", "7");
  script::set("getLastErrorDescription", "Ошибка связи");
  auto rev = addin_->call("GetInterfaceRevision");
  ASSERT_TRUE(rev.returned);
  // A revision that was read comes back as an integer; when the Java call throws, the type is
  // boolean instead.
  EXPECT_EQ(rev.value.vt, VTYPE_I4);
  EXPECT_EQ(rev.value.lVal, 3003);

  Args a;
  a.wstr("");
  auto e = addin_->call("GetLastError", a);
  ASSERT_TRUE(e.returned);
  EXPECT_EQ(e.value.vt, VTYPE_I4);
  EXPECT_EQ(e.value.lVal, 7);
  EXPECT_EQ(a[0].vt, VTYPE_PSTR);
  EXPECT_EQ(text(a[0]), "Ошибка связи");
  EXPECT_TRUE(addin_->textsInHostMemory(a, e));

  // Without a parameter only the code is asked for.
  script::reset();
  script::set("getLastError", "7");
  tVariant ret{};
  // Goes straight to the component with index 2, GetLastError, to pass a null parameter array with
  // a count of zero.
  EXPECT_TRUE(addin_->component()->CallAsFunc(2, &ret, nullptr, 0));
  EXPECT_EQ(ret.vt, VTYPE_I4);
  EXPECT_EQ(ret.lVal, 7);
  // With nowhere to put the description, Java must not be asked for it.
  EXPECT_EQ(calls(), Calls{"getLastError"});
}

TEST_F(AndroidTest, NullJavaStringGivesEmptyText) {
  scriptCardAnswers();
  script::setNull("getSlip");
  script::setNull("getRRNCode");
  Args a;
  cardArgs(a);
  auto r = addin_->call("PayByPaymentCard", a);
  EXPECT_TRUE(r.value.bVal);
  EXPECT_EQ(text(a[5]), "");
  EXPECT_EQ(text(a[7]), "");
  // The text between the two null ones still arrives, so a null answer does not end the sequence
  // as an exception would.
  EXPECT_EQ(text(a[6]), "AB12CD");
  EXPECT_TRUE(addin_->textsInHostMemory(a, r));
}

TEST_F(AndroidTest, ThrowingJavaMethodAnswersFalseAndLeavesNoException) {
  // One method from each phase: a setter before the operation, the operation itself, and a getter
  // after it. The last shows that an operation Java has answered still yields false when reading
  // its results fails.
  for (const char* thrower : {"setAmount", "payByPaymentCard", "getRRNCode"}) {
    script::reset();
    script::throwOn(thrower);
    Args a;
    cardArgs(a);
    auto r = addin_->call("PayByPaymentCard", a);
    ASSERT_TRUE(r.returned) << thrower;
    EXPECT_EQ(r.value.vt, VTYPE_BOOL);
    EXPECT_FALSE(r.value.bVal) << thrower;
    // An exception left pending would break later JNI calls on this thread, so the add-in has to
    // clear it before returning.
    EXPECT_FALSE(addinhost::takeException()) << thrower;
    // Nothing runs after the failing call.
    EXPECT_EQ(calls().back().rfind(thrower, 0), 0u) << calls().back();
  }
  script::reset();
  script::throwOn("getInterfaceRevision");
  auto rev = addin_->call("GetInterfaceRevision");
  // The boolean type lets a caller tell a failed call from a revision number.
  EXPECT_EQ(rev.value.vt, VTYPE_BOOL);
  EXPECT_FALSE(rev.value.bVal);
  script::throwOn("getDescription");
  Args d;
  d.wstr("keep");
  EXPECT_FALSE(addin_->call("GetDescription", d).value.bVal);
  // The binding still works afterwards.
  script::throwOn("");
  Args o;
  o.wstr("");
  EXPECT_TRUE(addin_->call("Open", o).value.bVal);
}

TEST_F(AndroidTest, SecondNativeThreadIsAttachedOnceAsDaemon) {
  script::reset();
  std::vector<std::string> log;
  {
    droidtest::StderrCapture cap;
    std::thread t([this] {
      for (int i = 0; i < 3; ++i) {
        Args a;
        a.wstr("DEV");
        addin_->call("Close", a);
      }
    });
    // The thread has to finish before the log is taken; otherwise lines could still be missing or
    // land on the restored standard error.
    t.join();
    log = cap.take();
  }
  const auto threads = script::threads();
  // A count mismatch must stop the test here, because the loop below reads threads[0].
  ASSERT_EQ(threads.size(), 6u);  // setDeviceID and close, three times
  for (const auto& t : threads) {
    EXPECT_EQ(t, threads[0]);  // the same Java thread for every call
    EXPECT_NE(t.find(" true"), std::string::npos) << t;  // a daemon
  }
  // The three calls look up the environment once each: the first attaches the thread, the other
  // two find it attached, so 1 and 2 add up to the 3 getJniEnv lines.
  EXPECT_EQ(droidtest::countPrefix(log, "I/StepCounterNative: AttachCurrentThreadAsDaemon(), env = "), 1u);
  EXPECT_EQ(droidtest::countPrefix(log, "I/StepCounterNative: GetEnv(), env = "), 2u);
  EXPECT_EQ(droidtest::countPrefix(log, "I/StepCounterNative: getJniEnv()"), 3u);

  // The platform's own thread was known to the VM already.
  script::reset();
  Args a;
  a.wstr("DEV");
  addin_->call("Close", a);
  // The calls made here run on the test's own thread, so the recorded Java thread must differ from
  // the worker's.
  EXPECT_NE(script::threads()[0], threads[0]);
}

TEST_F(AndroidTest, NativeTraceReachesTheAndroidLog) {
  // The virtual machine loads a library once for good: JNI_OnLoad runs at
  // the first System.load of this process alone (the test repeated).
  static bool loadedByTheVm = false;
  // Only the first pass in a process can expect the JNI_OnLoad line. The direct call made by SetUp
  // does not count, because the capture starts after it.
  const size_t onLoads = loadedByTheVm ? 0u : 1u;
  droidtest::StderrCapture cap;
  ASSERT_TRUE(addinhost::systemLoad(droidtest::addinPath()));
  loadedByTheVm = true;
  // The "%s" is part of the text: it must reach the log unchanged, which fails if the text is ever
  // used as the format string.
  ASSERT_TRUE(addinhost::callNativeTrace("шаг 42 %s"));
  const auto log = cap.take();
  EXPECT_EQ(droidtest::countPrefix(log, "I/StepCounterNative: JNI_OnLoad()"), onLoads);
  EXPECT_NE(std::find(log.begin(), log.end(), "I/StepCounterNative: шаг 42 %s"), log.end());
}

TEST_F(AndroidTest, AfterUnloadNothingIsCalled) {
  auto onUnload = reinterpret_cast<void (*)(JavaVM*, void*)>(addin_->symbol("JNI_OnUnload"));
  ASSERT_NE(onUnload, nullptr);
  // Clears the kept VM, so getJniEnv answers null and the steps of the following call are skipped.
  onUnload(addinhost::javaVm(), nullptr);
  script::reset();
  Args a;
  a.wstr("");
  auto r = addin_->call("Open", a);
  ASSERT_TRUE(r.returned);
  EXPECT_FALSE(r.value.bVal);
  EXPECT_TRUE(calls().empty());
  // Restore the VM so the binding can be released.
  auto onLoad = reinterpret_cast<droidtest::OnLoadFn>(addin_->symbol("JNI_OnLoad"));
  // Must happen before TearDown, since deleting the global references needs an environment again.
  onLoad(addinhost::javaVm(), nullptr);
}

namespace {

// Runs with a driver build that lacks a method of the contract, so the class loads but the binding
// does not become ready.
class AndroidMissingMethod : public AndroidTest {
 protected:
  std::string variant() const override { return "missing"; }
};

// Starts the add-in on a platform that does not offer the Android support interface.
class AndroidNoSupport : public AndroidTest {
 protected:
  bool offerHelper() const override { return false; }
};

// Points the helper at a variant from which the driver class cannot be loaded.
class AndroidNoClass : public AndroidTest {
 protected:
  std::string variant() const override { return "nowhere"; }
};

// Every method answers false and Java is not called.
void expectEveryCallFalse(AddIn& addin) {
  // The reset makes the final check cover just the calls made in this function.
  script::reset();
  auto rev = addin.call("GetInterfaceRevision");
  ASSERT_TRUE(rev.returned);
  // Even the methods that normally answer an integer give a boolean false without a binding.
  EXPECT_EQ(rev.value.vt, VTYPE_BOOL);
  EXPECT_FALSE(rev.value.bVal);
  Args le;
  le.wstr("keep");
  auto e = addin.call("GetLastError", le);
  EXPECT_EQ(e.value.vt, VTYPE_BOOL);
  EXPECT_FALSE(e.value.bVal);
  // The caller's text must be left alone, not replaced by an empty description.
  EXPECT_TRUE(le.ownsText(le[0]));
  for (const char* m : {"GetDescription", "Open", "Close", "EmergencyReversal"}) {
    Args a;
    a.wstr("x");
    EXPECT_FALSE(addin.call(m, a).value.bVal) << m;
  }
  Args p;
  cardArgs(p);
  EXPECT_FALSE(addin.call("PayByPaymentCard", p).value.bVal);
  // One check at the end is enough, as the record has not been reset since the first call.
  EXPECT_TRUE(script::calls().empty());
}

}  // namespace

TEST_F(AndroidMissingMethod, ClassMissingAMethodLeavesEveryCallFalse) {
  // A failed JNI method lookup raises a Java exception, which the binding must have cleared during
  // start-up.
  EXPECT_FALSE(addinhost::takeException());
  expectEveryCallFalse(*addin_);
}

TEST_F(AndroidNoSupport, WithoutTheSupportInterfaceEveryCallIsFalse) {
  EXPECT_EQ(addin_->connection.interfaceRequests, std::vector<int>{2});
  // Without the interface there is nothing to load a class through, so the offered-out helper must
  // have seen no request.
  EXPECT_TRUE(helper_->loadedNames.empty());
  expectEveryCallFalse(*addin_);
}

TEST_F(AndroidNoClass, ClassThatDoesNotLoadLeavesEveryCallFalse) {
  // The load was attempted once and not repeated after it failed.
  EXPECT_EQ(helper_->loadedNames.size(), 1u);
  EXPECT_FALSE(addinhost::takeException());
  expectEveryCallFalse(*addin_);
}
