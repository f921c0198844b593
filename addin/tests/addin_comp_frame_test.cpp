// The component library as the platform sees it: exports, the method table,
// variants in and out, and the dispatch onto the driver.
#include "addin_comp_fixture.h"

#include <algorithm>
#include <clocale>
#include <cstring>

using addinhost::AddIn;
using addinhost::Args;
using addinhost::text;
using comptest::CompTest;
using comptest::hex;

namespace {

const char* const kFrameApproved =
    "params=Approve=Y\nparams=AuthorizationID=AB12CD\nparams=InvoiceNumber=000042\n"
    "params=PAN=220220******1234\nparams=RRN=401234567890\nparams=ResponseCode=00\n"
    "params=Success=1\nparams=TerminalID=TRM00077\n"
    "receipt=  \\xD0\\x9E\\xD0\\x9F\\xD0\\x9B\\xD0\\x90\\xD0\\xA2\\xD0\\x90\\r\nreceipt=#OK\n";

// The nine parameters of a purchase: DeviceID, MerchantNumber, QR, Amount,
// CardNumber, ReceiptNumber, RRNCode, AuthorizationCode, receipt text.
void payArgs(Args& a, bool amountAsInteger = false) {
  // The order is the method's own parameter order. Position 5 carries the receipt number "17",
  // while 4, 6, 7 and 8 start empty and are filled by a successful purchase.
  a.wstr("DEV").i4(7).wstr("QR");
  if (amountAsInteger)
    a.i4(250);
  else
    a.r8(150.5);
  a.wstr("").wstr("17").wstr("").wstr("").wstr("");
}

}  // namespace

TEST(AddinCompLibrary, ExportsOnlyTheFourComponentFunctions) {
  auto names = addinhost::exportedSymbols(comptest::addinPath());
  // The order of symbols in a library means nothing, so both sides are compared in alphabetical
  // order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"DestroyObject", "GetClassNames", "GetClassObject",
                                             "SetPlatformCapabilities"}));
}

TEST(AddinCompLibrary, ClassObjectLifecycle) {
  AddIn lib(comptest::addinPath());
  ASSERT_TRUE(lib.loaded()) << lib.error();
  ASSERT_TRUE(lib.getClassNames && lib.getClassObject && lib.destroyObject &&
              lib.setPlatformCapabilities);
  EXPECT_EQ(std::u16string(lib.getClassNames()), u"CAddInTAMSOEcr");
  // The component answers with its own level, whatever higher value the platform offers; here it
  // is offered 3.
  EXPECT_EQ(lib.setPlatformCapabilities(static_cast<AppCapabilities>(3)), eAppCapabilities1);

  IComponentBase* comp = nullptr;
  const long made = lib.getClassObject(lib.getClassNames(), &comp);
  ASSERT_NE(comp, nullptr);
  // The return value is the object's address as a long, so any nonzero result means that an object
  // was made.
  EXPECT_EQ(made, reinterpret_cast<long>(comp));
  // An already set pointer: nothing is made.
  IComponentBase* same = comp;
  EXPECT_EQ(lib.getClassObject(u"CAddInTAMSOEcr", &comp), 0);
  EXPECT_EQ(comp, same);

  // Destroying also clears the caller's pointer. The second call therefore finds null and answers
  // -1 instead of freeing the object twice, and a null address gets the same answer.
  EXPECT_EQ(lib.destroyObject(&comp), 0);
  EXPECT_EQ(comp, nullptr);
  EXPECT_EQ(lib.destroyObject(&comp), -1);
  EXPECT_EQ(lib.destroyObject(nullptr), -1);
}

TEST(AddinCompLibrary, WithoutMemoryManagerNoTextIsHandedOver) {
  AddIn lib(comptest::addinPath());
  ASSERT_TRUE(lib.loaded()) << lib.error();
  IComponentBase* comp = nullptr;
  // An empty class name also yields an object, so the name does not select anything here.
  ASSERT_NE(lib.getClassObject(u"", &comp), 0);
  EXPECT_FALSE(comp->setMemManager(nullptr));
  EXPECT_FALSE(comp->Init(nullptr));
  WCHAR_T* name = nullptr;
  EXPECT_FALSE(comp->RegisterExtensionAs(&name));
  EXPECT_EQ(name, nullptr);
  // Index 5 is a valid method (Open), so the null comes from the missing memory manager and not
  // from the index.
  EXPECT_EQ(comp->GetMethodName(5, 0), nullptr);

  // A manager that refuses the memory.
  lib.memory.refuse(true);
  // The manager is accepted as long as the pointer is not null. Its refusal shows only when a text
  // has to be copied into its memory, as in the two calls below.
  EXPECT_TRUE(comp->setMemManager(&lib.memory));
  EXPECT_FALSE(comp->RegisterExtensionAs(&name));
  EXPECT_EQ(comp->GetMethodName(5, 0), nullptr);
  lib.destroyObject(&comp);
}

TEST_F(CompTest, RegistersItsExtensionAndAnswersTheFixedQueries) {
  EXPECT_EQ(addin_->extensionName(), u"TAMSOEcr");
  EXPECT_TRUE(addin_->extensionInHostMemory());
  IComponentBase* c = addin_->component();
  EXPECT_EQ(c->GetInfo(), 3300);
  EXPECT_EQ(c->GetNMethods(), 26);
  // With no properties, a search by name gives -1 and every query by index below fails, even for
  // index 0.
  EXPECT_EQ(c->GetNProps(), 0);
  EXPECT_EQ(c->FindProp(u"Any"), -1);
  EXPECT_EQ(c->GetPropName(0, 0), nullptr);
  tVariant v{};
  EXPECT_FALSE(c->GetPropVal(0, &v));
  EXPECT_FALSE(c->SetPropVal(0, &v));
  EXPECT_FALSE(c->IsPropReadable(0));
  EXPECT_FALSE(c->IsPropWritable(0));
  EXPECT_FALSE(c->GetParamDefValue(13, 0, &v));
  // Indexes 0 and 25 are the two ends of the table of 26 methods.
  EXPECT_TRUE(c->HasRetVal(0));
  EXPECT_TRUE(c->HasRetVal(25));
  EXPECT_FALSE(c->CallAsProc(0, nullptr, 0));
}

TEST_F(CompTest, MethodTableByNameIndexAndLanguage) {
  IComponentBase* c = addin_->component();
  // Both languages share one index, and the comparison is exact: "open" in lower case is not
  // found.
  EXPECT_EQ(c->FindMethod(u"Open"), 5);
  EXPECT_EQ(c->FindMethod(addinhost::u16("Подключить").c_str()), 5);
  EXPECT_EQ(c->FindMethod(u"open"), -1);
  EXPECT_EQ(c->FindMethod(u""), -1);
  EXPECT_EQ(c->FindMethod(nullptr), -1);

  const WCHAR_T* pay = c->GetMethodName(13, 1);
  ASSERT_NE(pay, nullptr);
  EXPECT_EQ(addinhost::utf8(pay), "ОплатитьПлатежнойКартой");
  // The block must also hold the terminator, and each unit takes 2 bytes, hence (length + 1) * 2.
  EXPECT_TRUE(addin_->memory.contains(pay, (std::u16string(pay).size() + 1) * 2));
  // Only languages 0 and 1 exist; a language or an index outside the table gives null.
  EXPECT_EQ(c->GetMethodName(3, 2), nullptr);
  EXPECT_EQ(c->GetMethodName(26, 0), nullptr);
  EXPECT_EQ(c->GetMethodName(-1, 0), nullptr);

  // Parameter counts in index order. The dispatch refuses a call with fewer parameters than this,
  // so a changed count changes which calls reach the driver.
  const long counts[26] = {0, 1, 1, 1, 2, 1, 1, 2, 1, 1, 2, 2, 2,
                           9, 9, 10, 9, 9, 9, 10, 8, 12, 12, 1, 2, 2};
  for (long i = 0; i < 26; ++i) {
    EXPECT_EQ(c->GetNParams(i), counts[i]) << i;
    // Both names of every method lead back to it.
    for (long lang = 0; lang < 2; ++lang) {
      const WCHAR_T* name = c->GetMethodName(i, lang);
      ASSERT_NE(name, nullptr);
      // If two methods shared a name, the search could return only one of them and this check
      // would fail for the other.
      EXPECT_EQ(c->FindMethod(name), i) << addinhost::utf8(name);
    }
  }
  // An index outside the table gives 0 too, so a count of 0 does not tell a bad index from a
  // method without parameters, such as method 0.
  EXPECT_EQ(c->GetNParams(26), 0);
  EXPECT_EQ(c->GetNParams(-1), 0);
  EXPECT_EQ(addinhost::utf8(c->GetMethodName(25, 0)), "Settlement");
  EXPECT_EQ(addinhost::utf8(c->GetMethodName(12, 0)), "TerminalParamters");

  // Method 19: a Latin capital C before "Выдачей".
  const std::u16string ru19 = c->GetMethodName(19, 1);
  const size_t at = ru19.find(addinhost::u16("Выдачей"));
  ASSERT_NE(at, std::u16string::npos);
  EXPECT_EQ(ru19[at - 1], u'C');
  // The same name with the Cyrillic letter in that place looks alike but is a different string, so
  // the exact search misses it.
  EXPECT_EQ(c->FindMethod(addinhost::u16("ОплатитьПлатежнойКартойСВыдачейНаличных").c_str()), -1);
  EXPECT_EQ(c->FindMethod(ru19.c_str()), 19);
}

TEST_F(CompTest, InterfaceRevisionAndLastErrorAreIntegers) {
  Args noise;
  // Method 0 takes no parameters, so this one is surplus: the call must still succeed and leave
  // its text alone.
  noise.wstr("ignored");
  auto rev = addin_->call("GetInterfaceRevision", noise);
  ASSERT_TRUE(rev.returned);
  EXPECT_EQ(rev.value.vt, VTYPE_I4);
  EXPECT_EQ(rev.value.lVal, 4001);
  EXPECT_EQ(text(noise[0]), "ignored");

  // An unsupported method: false, code 10 and its text.
  Args er;
  er.wstr("DEV");
  // The call itself counts as carried out; the failure is reported only in the returned boolean
  // and through the last error.
  auto r = addin_->call("EmergencyReversal", er);
  ASSERT_TRUE(r.returned);
  EXPECT_EQ(r.value.vt, VTYPE_BOOL);
  EXPECT_FALSE(r.value.bVal);

  Args le;
  le.wstr("");
  auto e = addin_->call("ПолучитьОшибку", le);
  ASSERT_TRUE(e.returned);
  EXPECT_EQ(e.value.vt, VTYPE_I4);
  EXPECT_EQ(e.value.lVal, 10);
  EXPECT_EQ(le[0].vt, VTYPE_PWSTR);
  EXPECT_EQ(text(le[0]), "Не поддерживается в данной версии.");
  EXPECT_TRUE(addin_->textsInHostMemory(le, e));

  // Without a parameter the code still comes back and nothing breaks.
  IComponentBase* c = addin_->component();
  tVariant ret{};
  // Index 2 is GetLastError. Reading the error does not clear it, so the code is still 10 after
  // the call above.
  EXPECT_TRUE(c->CallAsFunc(2, &ret, nullptr, 0));
  EXPECT_EQ(ret.vt, VTYPE_I4);
  EXPECT_EQ(ret.lVal, 10);
  tVariant one{};
  // The count decides, not the pointer: with a count of 0 the slot behind the pointer must not be
  // written.
  EXPECT_TRUE(c->CallAsFunc(2, &ret, &one, 0));
  EXPECT_EQ(one.vt, VTYPE_EMPTY);
}

TEST_F(CompTest, IndexOutsideTheTableIsRefusedAndTheValueLeftAlone) {
  IComponentBase* c = addin_->component();
  tVariant ret{};
  // The value is set beforehand, so that any write by a refused call would show.
  ret.vt = VTYPE_I4;
  ret.lVal = 77;
  Args a;
  a.wstr("x");
  EXPECT_FALSE(c->CallAsFunc(26, &ret, a.data(), a.count()));
  EXPECT_FALSE(c->CallAsFunc(-1, &ret, a.data(), a.count()));
  EXPECT_EQ(ret.vt, VTYPE_I4);
  EXPECT_EQ(ret.lVal, 77);
}

TEST_F(CompTest, TooFewParametersLeaveTheDriverUncalled) {
  dirs_.install("kolva_standin.so");
  dirs_.script(kFrameApproved);
  // The module and its script have to be in place before Open, which is the call that starts to
  // use them.
  Args open;
  open.wstr("");
  ASSERT_TRUE(addin_->call("Open", open).value.bVal);
  // Counted after Open, because Open may send requests of its own.
  const size_t before = dirs_.procRequests().size();

  Args a;
  // Eight parameters where the method needs nine: the receipt text is missing.
  a.wstr("DEV").i4(7).wstr("QR").r8(10).wstr("card").wstr("17").wstr("rrn").wstr("auth");
  auto r = addin_->call("PayByPaymentCard", a);
  // Unlike an index outside the table, too few parameters still give a carried-out call, with
  // false as its value.
  ASSERT_TRUE(r.returned);
  EXPECT_EQ(r.value.vt, VTYPE_BOOL);
  EXPECT_FALSE(r.value.bVal);
  EXPECT_EQ(dirs_.procRequests().size(), before);
  // Nothing was written back.
  for (long i = 0; i < a.count(); ++i) {
    if (a[i].vt == VTYPE_PWSTR) {
      // The pointer is compared and not just the text, so rewriting a parameter with the same
      // words would be noticed too.
      EXPECT_TRUE(a.ownsText(a[i])) << i;
    }
  }
  EXPECT_EQ(text(a[4]), "card");
}

TEST_F(CompTest, PurchaseReachesTheDriverAndWritesBackPositionsFourToEight) {
  dirs_.install("kolva_standin.so");
  dirs_.script(kFrameApproved);
  Args open;
  open.wstr("");
  auto o = addin_->call("Open", open);
  ASSERT_TRUE(o.returned);
  ASSERT_TRUE(o.value.bVal);
  // Open writes the terminal's number into its parameter, here the TerminalID of the script.
  EXPECT_EQ(text(open[0]), "TRM00077");

  Args a;
  payArgs(a);
  a.wstr("extra");  // beyond the table: wrapped and left alone
  auto r = addin_->call("PayByPaymentCard", a);
  ASSERT_TRUE(r.returned);
  ASSERT_EQ(r.value.vt, VTYPE_BOOL);
  EXPECT_TRUE(r.value.bVal);
  EXPECT_TRUE(a.ownsText(a[9]));
  EXPECT_EQ(text(a[9]), "extra");
  EXPECT_EQ(text(a[4]), "220220******1234");
  // This is the InvoiceNumber of the answer, which replaces the "17" passed in. The request
  // further down still carries the "17".
  EXPECT_EQ(text(a[5]), "000042");
  EXPECT_EQ(text(a[6]), "401234567890");
  EXPECT_EQ(text(a[7]), "AB12CD");
  // The receipt is cp1251, not valid in the UTF-8 locale: its bytes as a narrow
  // string ("ОПЛАТА" = CE CF CB C0 D2 C0).
  EXPECT_EQ(a[8].vt, VTYPE_PSTR);
  EXPECT_EQ(text(a[8]), "  \xCE\xCF\xCB\xC0\xD2\xC0\nOK\n") << hex(text(a[8]));
  for (int i = 4; i <= 7; ++i) EXPECT_EQ(a[i].vt, VTYPE_PWSTR) << i;
  EXPECT_TRUE(addin_->textsInHostMemory(a, r));
  // Positions 0 to 3 are the caller's as they were.
  EXPECT_TRUE(a.ownsText(a[0]));
  EXPECT_EQ(text(a[0]), "DEV");
  EXPECT_EQ(a[3].vt, VTYPE_R8);

  const auto rq = dirs_.procRequests();
  ASSERT_FALSE(rq.empty());
  // The amount travels in kopecks: 150.5 * 100 = 15050.
  EXPECT_NE(rq.back().find("TransactionAmount=15050\n"), std::string::npos) << rq.back();
  EXPECT_NE(rq.back().find("ECRReceiptNumber=17\n"), std::string::npos) << rq.back();

  std::string msg;
  // This call has to come before the log is read, since two of the lines expected there are
  // written by GetLastError.
  EXPECT_EQ(lastError(&msg), 0);
  EXPECT_EQ(msg, "Транзакция завершена");

  const std::string log = dirs_.logText();
  // CountParam is the number of parameters passed, 10 with the surplus one, and not the 9 of the
  // table.
  EXPECT_NE(log.find("[L04] CallAsFunc: Number - 13 CountParam - 10\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[L04] CallAsFunc: Number - 2 CountParam - 1\r\n"), std::string::npos);
  EXPECT_NE(log.find("[L04] Return method GetLastError\r\n"), std::string::npos);
}

TEST_F(CompTest, ParameterViewsConvertTheCallersTypes) {
  dirs_.install("kolva_standin.so");
  dirs_.script(kFrameApproved);
  Args open;
  open.wstr("");
  ASSERT_TRUE(addin_->call("Open", open).value.bVal);

  // An integer Amount is read as a double: 250 roubles are 25000 kopecks.
  Args a;
  payArgs(a, true);
  ASSERT_TRUE(addin_->call("PayByPaymentCard", a).value.bVal);
  auto rq = dirs_.procRequests();
  EXPECT_NE(rq.back().find("TransactionAmount=25000\n"), std::string::npos) << rq.back();

  // A double ReceiptNumber read as text gives "%.2lf"; a boolean "true"; a null
  // 2-byte string is empty text and leaves the field out.
  struct Case {
    const char* kind;
    const char* expect;
  };
  // An empty expectation means that the field must be absent from the request altogether.
  for (const Case& c : {Case{"double", "ECRReceiptNumber=12.99\n"},
                        Case{"true", "ECRReceiptNumber=true\n"},
                        Case{"false", "ECRReceiptNumber=false\n"},
                        Case{"null", ""}}) {
    Args b;
    // MerchantNumber is given as a double here, where payArgs passes an integer; the call has to
    // accept both.
    b.wstr("DEV").r8(12.99).wstr("QR").r8(1).wstr("");
    const std::string kind = c.kind;
    if (kind == "double")
      b.r8(12.99);
    else if (kind == "true")
      b.boolean(true);
    else if (kind == "false")
      b.boolean(false);
    else
      b.nullWstr();
    // Fills positions 6 to 8, which makes up the nine parameters; with fewer the driver would not
    // be called.
    b.texts(3);
    ASSERT_TRUE(addin_->call("PayByPaymentCard", b).value.bVal) << kind;
    const std::string req = dirs_.procRequests().back();
    if (*c.expect)
      EXPECT_NE(req.find(c.expect), std::string::npos) << req;
    else
      EXPECT_EQ(req.find("ECRReceiptNumber"), std::string::npos) << req;
  }
}

TEST_F(CompTest, LocaleGovernsTheFramesConversionsOnly) {
  // Under the UTF-8 locale the Russian description is a 2-byte string.
  Args d;
  d.wstr("");
  ASSERT_TRUE(addin_->call("GetDescription", d).value.bVal);
  ASSERT_EQ(d[0].vt, VTYPE_PWSTR);
  EXPECT_NE(text(d[0]).find("QUORRA ПС TamsoecrAT"), std::string::npos);
  EXPECT_TRUE(addin_->inHostMemory(d[0]));
  // The process's own locale is untouched.
  EXPECT_STREQ(setlocale(LC_ALL, nullptr), "C");

  // A locale that does not exist keeps the one set before.
  addin_->component()->SetLocale(u"xx_NOWHERE.none");
  Args d2;
  d2.wstr("");
  ASSERT_TRUE(addin_->call("GetDescription", d2).value.bVal);
  // A wide string shows that the UTF-8 locale is still in force; under "C" the same text would
  // come back narrow.
  EXPECT_EQ(d2[0].vt, VTYPE_PWSTR);
}

TEST(AddinCompLibrary, WithoutLocaleRussianTextTravelsAsBytes) {
  AddIn lib(comptest::addinPath());
  ASSERT_TRUE(lib.loaded()) << lib.error();
  // The empty locale name leaves the component's conversions in the "C" locale.
  ASSERT_NE(lib.start(u""), nullptr);
  // The "C" locale cannot hold the Russian description: its UTF-8 bytes come
  // back as a narrow string.
  Args d;
  d.wstr("");
  ASSERT_TRUE(lib.call("GetDescription", d).value.bVal);
  EXPECT_EQ(d[0].vt, VTYPE_PSTR);
  EXPECT_NE(text(d[0]).find("QUORRA ПС TamsoecrAT"), std::string::npos);
  EXPECT_TRUE(lib.inHostMemory(d[0]));
}

TEST_F(CompTest, RefusedMemoryLeavesTheParameterAsItWas) {
  Args d;
  d.wstr("before");
  // Refused only during the call, and allowed again before the first ASSERT, which could leave the
  // test early.
  addin_->memory.refuse(true);
  auto r = addin_->call("GetDescription", d);
  addin_->memory.refuse(false);
  ASSERT_TRUE(r.returned);
  // The method's own result stays true: the refused memory costs only the write-back of the text.
  EXPECT_TRUE(r.value.bVal);
  EXPECT_TRUE(d.ownsText(d[0]));
  EXPECT_EQ(text(d[0]), "before");
}
