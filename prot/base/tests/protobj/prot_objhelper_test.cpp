// Framed-block receive helper.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "ProtObjFixture.h"
#include "framework/base/GNumUtils.h"
#include "framework/io/IDevice.h"
#include "prot/base/KPrObjHelper.h"
#include "prot/sess/ASessObj.h"

namespace prottest {
namespace {

using prot::base::KPrObjHelper;

// A device that only reports a last error.
class ErrDevice : public basalt::io::IDevice {
public:
    // Tests the helper that holds a receive buffer, reads length fields, compares checksums and
    // keeps a list of blocks. The fixture builds it on a driver bound to the session, and through
    // that driver a device error can stop the session timer. Many checks sit at the last bytes of
    // the buffer, where a two-byte read would run past the end. ErrDevice stands in for a real
    // device and supplies just the error code.
    explicit ErrDevice(int32_t e) : err(e) {}
    const char* getClassName() const override { return "ErrDevice"; }
    int32_t addRef() override { return ++refs; }
    // Counts down without deleting, so that these devices can live on the stack.
    int32_t release() override { return --refs; }
    void clearError() override { err = 0; }
    int32_t setError(int32_t c, const char*) override { return err = c; }
    int32_t getError() override { return err; }
    bool isError() override { return err != 0; }
    bool Open(GRefPtr<basalt::io::ADevPar>) override { return false; }
    bool OpenN(const char*) override { return false; }
    void Close() override {}
    bool isOpened() override { return false; }
    bool Connect(GRefPtr<basalt::io::AAddr>, int32_t) override { return false; }
    bool ConnectN(const char*, int32_t) override { return false; }
    void Disconnect() override {}
    bool isConnected() override { return false; }
    int32_t Send(const unsigned char*, int32_t, int32_t) override { return -1; }
    int32_t Recv(unsigned char*, int32_t, int32_t) override { return -1; }
    int32_t SendByte(unsigned char, int32_t) override { return -1; }
    int32_t RecvByte(int32_t) override { return -1; }
    void PutBackByte(unsigned char) override {}
    basalt::io::ITransfer* getTransfer() override { return nullptr; }
    int32_t err;
    int32_t refs = 1;
};

class ObjHelperTest : public ProtObjTest {
protected:
    void SetUp() override {
        ProtObjTest::SetUp();
        helper = std::make_unique<KPrObjHelper>(makeProt(300), 5000);
    }
    void TearDown() override {
        // The helper was given a pointer to the driver, so it goes before the base fixture
        // releases that driver.
        helper.reset();
        ProtObjTest::TearDown();
    }
    std::unique_ptr<KPrObjHelper> helper;
};

TEST_F(ObjHelperTest, ConstructionAndOffsets) {
    EXPECT_EQ(helper->getProtObj(), prot.get());
    EXPECT_EQ(helper->getTmOutOrig(), 5000);
    // The size is 3 * 65536 - 1, which makes 196606 the last valid index.
    EXPECT_EQ(helper->getRecvBufSize(), 196607);
    EXPECT_EQ(helper->getRecvBuf()[0], 0);
    EXPECT_EQ(helper->getRecvBuf()[196606], 0);
    EXPECT_EQ(helper->getOffset(), 0);
    EXPECT_EQ(helper->setOffset(10), 10);
    EXPECT_EQ(helper->setOffset(25), 25);
    // Each setOffset returns the new offset and keeps the one it replaces, so 10 is remembered
    // when 25 is set.
    EXPECT_EQ(helper->getOffsetPrev(), 10);
    EXPECT_EQ(helper->getOffset(), 25);
}

TEST_F(ObjHelperTest, LengthFields) {
    const unsigned char a[] = {0x34, 0x12};
    const unsigned char b[] = {0xFF, 0xFF};
    // The low byte comes first: 0x34 + 0x12 * 256 = 52 + 4608 = 4660.
    EXPECT_EQ(helper->getBlkFieldLen(a), 4660u);
    EXPECT_EQ(helper->getBlkFieldLen(b), 65535u);
    unsigned char* buf = helper->getRecvBuf();
    buf[3] = 0x05;
    buf[4] = 0x01;
    EXPECT_EQ(helper->getBlkFieldLen(buf + 3), 0x0105u);
    // The last byte of the buffer has no second byte after it.
    buf[196606] = 0x77;
    // The second byte would be at index 196607, one past the end, so the length is given as 0.
    EXPECT_EQ(helper->getBlkFieldLen(buf + 196606), 0u);
    // At the end of the buffer and past it nothing is left to read.
    const int32_t size = helper->getRecvBufSize();
    EXPECT_EQ(helper->getBlkFieldLen(buf + size), 0u);
    // As a length field read from the buffer can place it (L + 6 past a
    // position near the end).
    const auto past = reinterpret_cast<const unsigned char*>(reinterpret_cast<uintptr_t>(buf) + size + 65541);
    EXPECT_EQ(helper->getBlkFieldLen(past), 0u);
    EXPECT_EQ(helper->getBlkFieldLen(nullptr), 0u);
}

TEST_F(ObjHelperTest, ChecksumOfTheCheckString) {
    unsigned char* buf = helper->getRecvBuf();
    // Nine data bytes are followed by the check value, low byte first, so FE E8 is read as E8FE.
    std::memcpy(buf, "123456789\xFE\xE8", 11);
    EXPECT_TRUE(helper->isMatchingChecksums(buf, 9, 9));
    EXPECT_TRUE(log->contains("CRC==CALC=>E8FE"));
    EXPECT_TRUE(log->contains("=============>nMsgLength=9,nCrcOffset=9"));
    EXPECT_TRUE(log->contains("CRC(RECV)=E8FE"));
    // Changes the '5' in the data and leaves the stored check value alone, so only the calculated
    // side moves.
    buf[4] = '0';
    EXPECT_FALSE(helper->isMatchingChecksums(buf, 9, 9));
    EXPECT_TRUE(log->contains("CRC!=CALC=>"));

    // The same frame held elsewhere.
    const unsigned char ext[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9', 0xFE, 0xE8};
    // This form takes the number of available bytes as its second argument: 11, for nine data
    // bytes and two check bytes.
    EXPECT_TRUE(helper->isMatchingChecksums(ext, sizeof ext, 9, 9));
}

TEST_F(ObjHelperTest, DiagnosticCrcsStopAtZeroBytes) {
    unsigned char* buf = helper->getRecvBuf();
    std::memcpy(buf, "12", 2);
    log->clear();
    // The call is made for the line it logs, so its result is ignored. The log was cleared to keep
    // older lines from matching.
    helper->isMatchingChecksums(buf, 2, 2);
    // Over 2, 1, 0, 0 and 0 bytes.
    const uint16_t c2 = basalt::utils::crc16MsbFirst("12", 2);
    const uint16_t c1 = basalt::utils::crc16MsbFirst("1", 1);
    char line[128];
    std::snprintf(line, sizeof line, "hCRCCalc=%04X,hCRCCalc1=%04X,hCRCCalc2=0000,hCRCCalc3=0000,hCRCCalc4=0000", c2,
                  c1);
    EXPECT_TRUE(log->contains(line)) << log->joined();

    // Every diagnostic value of a longer frame matches the plain CRC.
    std::memcpy(buf, "123456789", 9);
    log->clear();
    helper->isMatchingChecksums(buf, 9, 9);
    // The expected values cover 9, 8, 7, 6 and 5 bytes, one byte less each time.
    std::snprintf(line, sizeof line, "hCRCCalc=%04X,hCRCCalc1=%04X,hCRCCalc2=%04X,hCRCCalc3=%04X,hCRCCalc4=%04X",
                  basalt::utils::crc16MsbFirst(buf, 9), basalt::utils::crc16MsbFirst(buf, 8),
                  basalt::utils::crc16MsbFirst(buf, 7), basalt::utils::crc16MsbFirst(buf, 6),
                  basalt::utils::crc16MsbFirst(buf, 5));
    EXPECT_TRUE(log->contains(line)) << log->joined();
}

TEST_F(ObjHelperTest, ChecksumRefusesWhatLiesOutsideTheBuffer) {
    unsigned char* buf = helper->getRecvBuf();
    const int32_t size = helper->getRecvBufSize();
    // The check value takes two bytes: the first would be at the last index, 196606, the second
    // outside the buffer.
    EXPECT_FALSE(helper->isMatchingChecksums(buf, 9, size - 1));  // check value runs past the end
    EXPECT_FALSE(helper->isMatchingChecksums(buf, 9, size));
    EXPECT_FALSE(helper->isMatchingChecksums(buf, size + 1, 0));
    EXPECT_FALSE(helper->isMatchingChecksums(buf, -1, 0));
    EXPECT_FALSE(helper->isMatchingChecksums(buf, 9, -2));
    // The start is index 196603, so offset 3 puts the first check byte at 196606 and the second at
    // 196607, outside. The three data bytes alone would fit.
    EXPECT_FALSE(helper->isMatchingChecksums(buf + size - 4, 3, 3));  // from a late start
    // The two check bytes fill indexes 196605 and 196606 exactly, and a CRC over no bytes is 0.
    EXPECT_TRUE(helper->isMatchingChecksums(buf + size - 2, 0, 0));   // CRC 0 against 00 00
    const unsigned char ext[4] = {1, 2, 0, 0};
    EXPECT_FALSE(helper->isMatchingChecksums(ext, 9, 9));  // not in the receive buffer
    // With 4 bytes available, a check value at offset 3 would need a fifth.
    EXPECT_FALSE(helper->isMatchingChecksums(ext, 4, 2, 3));
    EXPECT_FALSE(helper->isMatchingChecksums(nullptr, 4, 2, 2));
}

TEST_F(ObjHelperTest, BlocksAndMultiBlockFlag) {
    helper->setMultiBlock(true);
    EXPECT_TRUE(helper->isMultiBlock());
    ASSERT_NE(helper->addBlock(10), nullptr);
    ASSERT_NE(helper->addBlock(0), nullptr);
    EXPECT_EQ(helper->getBlockCount(), 2);
    EXPECT_EQ(helper->getBlock(0)->getSize(), 10);
    helper->setMultiBlock(false);
    EXPECT_EQ(helper->getBlockCount(), 2);
    helper->setMultiBlock(true);
    // Switching the mode on empties the block list, while switching it off keeps the blocks.
    EXPECT_EQ(helper->getBlockCount(), 0);
    helper->addBlock(1);
    helper->setMultiBlock(true);
    // The list is emptied even when the mode was already on.
    EXPECT_EQ(helper->getBlockCount(), 0);

    EXPECT_EQ(helper->addBlock(-1), nullptr);
    // 196608 is one more than the receive buffer holds. A size of 0 was accepted above, so only
    // negative and too large sizes are refused.
    EXPECT_EQ(helper->addBlock(196608), nullptr);
    for (int i = 0; i < 20; ++i)
        ASSERT_NE(helper->addBlock(4), nullptr) << i;
    EXPECT_EQ(helper->addBlock(4), nullptr);  // a 21st block is refused
    EXPECT_EQ(helper->getBlockCount(), 20);
    // Twenty blocks have indexes 0 to 19; an index past the last gives null.
    EXPECT_EQ(helper->getBlock(20), nullptr);
}

TEST_F(ObjHelperTest, DeviceErrorsStopTheSessionTimer) {
    // The timer has to be running first, or a stop could not be told from a timer that never
    // started.
    sess->startSessTimer(60000);
    ErrDevice tmOut(-13), ok(0), broken(-9);
    // Codes -13 and 0 do not count as device errors: the result is false and the timer keeps
    // running.
    EXPECT_FALSE(helper->handleDevError(&tmOut));
    EXPECT_FALSE(helper->handleDevError(&ok));
    EXPECT_GT(sess->getSessTmLeft(), 0u);
    EXPECT_TRUE(helper->handleDevError(&broken));
    // A code such as -9 returns true and stops the timer, which leaves no time on it.
    EXPECT_EQ(sess->getSessTmLeft(), 0u);
    EXPECT_FALSE(sess->getSessTimer()->isStarted());
    EXPECT_FALSE(helper->handleDevError(nullptr));
}

} // namespace
} // namespace prottest
