// The memory receipt: the base receipt without a settlement image.
#include <gtest/gtest.h>

#include "framework/config/AProperties.h"
#include "prot/impl/ecr/EcrReceiptMem.h"

using basalt::base::GRefPtr;
using prot::impl::ecr::EcrReceiptMem;
using namespace prot::base;

TEST(EcrReceiptMem, BaseReceiptWithoutSettlementImage)
{
    // This test does not use the EcrTest fixture, so it must quiet the logger itself, before the
    // receipt is created.
    if (auto* props = basalt::utils::prop::getGlobalProperties())
        props->setProperty("log.type", "null");
    GRefPtr<EcrReceiptMem> rec(new EcrReceiptMem());
    EXPECT_STREQ(rec->getClassName(), "EcrReceiptMem");
    EXPECT_NE(rec->getInterface("EcrReceiptMem"), nullptr);
    EXPECT_NE(rec->getInterface("AReceipt"), nullptr);
    EXPECT_FALSE(rec->createSettlImage(nullptr));
    // A missing settlement image is reported as false and as empty text, not as an exception.
    EXPECT_EQ(rec->getSettlImage(nullptr), "");
    EXPECT_FALSE(rec->adjustParams(nullptr));
    EXPECT_FALSE(rec->isCancelledImage());

    rec->clearReceipt(nullptr);
    // Clearing leaves "950" as the result code, so the test sets 0 before it creates the image.
    EXPECT_EQ(rec->getParam(F_RESCOD), "950");
    rec->setResultCode(0, nullptr);
    rec->setParam(F_TID, "12345678");
    EXPECT_TRUE(rec->createRecImgDll(nullptr));
    // The image must contain the parameter set just before, which shows it was built from the
    // current values.
    EXPECT_NE(std::string(rec->getRecImage()).find("12345678"), std::string::npos);
}
