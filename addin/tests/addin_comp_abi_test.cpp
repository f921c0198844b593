// The component driven through the platform's own layout: variants of the
// platform's size, with the type and element count at the platform's offsets,
// built byte by byte (not through the add-in's headers).
#include "addin_comp_fixture.h"

#include "testing/addin_host/platform_side.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using addinhost::platform::kLengthAt;
using addinhost::platform::Variant;
using comptest::CompTest;

const char* const kAbiApproved =
    "params=Approve=Y\nparams=AuthorizationID=AB12CD\nparams=InvoiceNumber=000042\n"
    "params=PAN=220220******1234\nparams=RRN=401234567890\nparams=ResponseCode=00\n"
    "params=Success=1\nparams=TerminalID=TRM00077\nreceipt=OK\n";

constexpr uint16_t kI4 = 3, kR8 = 5, kPstr = 8, kBool = 11, kPwstr = 22;

// A parameter array in the platform's bytes, with one guard record after it.
struct RawArgs {
  std::vector<Variant> v;
  std::vector<std::u16string> texts;

  explicit RawArgs(size_t n) : v(n + 1) {
    texts.reserve(n);
    std::memset(&v.back(), 0xA5, sizeof(Variant));
  }
  void i4(size_t i, int32_t x) {
    v[i].setType(kI4);
    v[i].put<int32_t>(0, x);
  }
  void r8(size_t i, double x) {
    v[i].setType(kR8);
    v[i].put<double>(0, x);
  }
  void wstr(size_t i, const std::u16string& s) {
    texts.push_back(s);
    v[i].setType(kPwstr);
    v[i].put<const void*>(0, texts.back().c_str());
    v[i].put<uint32_t>(kLengthAt, static_cast<uint32_t>(s.size()));
  }
  std::u16string wtext(size_t i) const {
    auto* p = static_cast<const char16_t*>(v[i].pointer());
    return p ? std::u16string(p, v[i].length()) : std::u16string();
  }
  bool guardIntact() const {
    const auto* b = v.back().bytes;
    for (size_t k = 0; k < sizeof(Variant); ++k)
      if (b[k] != 0xA5) return false;
    return true;
  }
  tVariant* data() { return reinterpret_cast<tVariant*>(v.data()); }
};

TEST(AddinAbi, HeadersMatchThePlatformLayout) {
  static_assert(sizeof(tVariant) == 64, "x86-64 variant");
  static_assert(offsetof(tVariant, cbElements) == 56 && offsetof(tVariant, vt) == 60, "offsets");
  static_assert(sizeof(WCHAR_T) == 2, "2-byte characters");
  SUCCEED();
}

TEST_F(CompTest, PlatformLaidOutCallsReachTheDriver) {
  dirs_.install("kolva_standin.so");
  dirs_.script(kAbiApproved);
  IComponentBase* c = addin_->component();

  // CallAsFunc(0): an integer 4001.
  Variant rev{};
  std::memset(&rev, 0xEE, sizeof rev);
  ASSERT_TRUE(c->CallAsFunc(0, reinterpret_cast<tVariant*>(&rev), nullptr, 0));
  EXPECT_EQ(rev.type(), kI4);
  EXPECT_EQ(rev.i4(), 4001);

  RawArgs open(1);
  open.wstr(0, u"");
  Variant ok{};
  ASSERT_TRUE(c->CallAsFunc(c->FindMethod(u"Open"), reinterpret_cast<tVariant*>(&ok), open.data(), 1));
  ASSERT_EQ(ok.type(), kBool);
  ASSERT_TRUE(ok.boolean());
  EXPECT_EQ(open.wtext(0), u"TRM00077");
  EXPECT_TRUE(open.guardIntact());

  // CallAsFunc(13, ..., 9): the nine parameters read at the platform's steps.
  ASSERT_EQ(c->FindMethod(u"PayByPaymentCard"), 13);
  RawArgs pay(9);
  pay.wstr(0, u"DEV");
  pay.i4(1, 7);
  pay.wstr(2, u"QR");
  pay.r8(3, 150.5);
  pay.wstr(4, u"");
  pay.wstr(5, u"17");
  for (size_t i = 6; i < 9; ++i) pay.wstr(i, u"");
  Variant res{};
  ASSERT_TRUE(c->CallAsFunc(13, reinterpret_cast<tVariant*>(&res), pay.data(), 9));
  EXPECT_EQ(res.type(), kBool);
  EXPECT_TRUE(res.boolean());
  EXPECT_TRUE(pay.guardIntact());

  // The amount (position 3) and receipt number (position 5) reached the request.
  const auto rq = dirs_.procRequests();
  ASSERT_FALSE(rq.empty());
  EXPECT_NE(rq.back().find("TransactionAmount=15050\n"), std::string::npos) << rq.back();
  EXPECT_NE(rq.back().find("ECRReceiptNumber=17\n"), std::string::npos) << rq.back();
  // Positions 4 to 8 were written back in place.
  EXPECT_EQ(pay.wtext(4), u"220220******1234");
  EXPECT_EQ(pay.wtext(5), u"000042");
  EXPECT_EQ(pay.wtext(6), u"401234567890");
  EXPECT_EQ(pay.wtext(7), u"AB12CD");
  EXPECT_TRUE(pay.v[8].type() == kPwstr || pay.v[8].type() == kPstr);
  EXPECT_EQ(pay.v[3].type(), kR8);
  EXPECT_EQ(pay.v[3].r8(), 150.5);
}

}  // namespace
