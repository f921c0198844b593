/*
 * Checks the device and transfer base classes without hardware. ScriptDevice returns a result the
 * test sets and can record an error code with it, as a device would after a failed operation. The
 * transfer obtained from the device calls its I/O methods and turns result and recorded code into
 * the smaller set of values callers see. Because a recorded error stays until clearError, the
 * tests clear it between rows. The remaining tests cover status names, reference counting and the
 * listener base.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/io/ADevListener.h"
#include "framework/io/ADevice.h"
#include "framework/io/ATransfer.h"
#include "framework/io/DevRetCodes.h"
#include "framework/io/tcpip/AddrTcpip.h"
#include "testing/support/CaptureLogger.h"

using namespace basalt::io;
using basalt::base::GRefPtr;

namespace {

// The table runs from 0 down to -14. The values tried outside it are named "enDevOk" as well, so
// the name alone does not prove a success.
TEST(IoRetCodes, DevStatusNames)
{
    const struct {
        int32_t code;
        const char* name;
    } rows[] = {
        {0, "enDevOk"},           {-1, "enDevErrNotDef"},     {-2, "enDevErrException"},
        {-3, "enDevErrInternal"}, {-4, "enDevErrSystem"},     {-5, "enDevErrParams"},
        {-6, "enDevErrOpen"},     {-7, "enDevErrNotOpened"},  {-8, "enDevErrCliClosed"},
        {-9, "enDevErrConnection"}, {-10, "enDevErrSend"},    {-11, "enDevErrReceive"},
        {-12, "enDevErrRecConnect"}, {-13, "enDevErrTmOut"},  {-14, "enDevErrMsgFormat"},
        // Not codes: the bound and values outside the table.
        {enDevErrMax, "enDevOk"}, {5, "enDevOk"},             {-15, "enDevOk"},
    };
    for (const auto& r : rows)
        EXPECT_STREQ(r.name, getDevStatusName(r.code)) << r.code;
}

// Error codes are negative here, except that the bound is named at +9 and not at -9; the values
// tried outside the table read as "enDevExtRetOk".
TEST(IoRetCodes, DevExtStatusNames)
{
    const struct {
        int32_t code;
        const char* name;
    } rows[] = {
        {0, "enDevExtRetOk"},          {-1, "enDevExtErrBadParamPtr"},  {-2, "enDevExtErrBadAaddrPtr"},
        {-3, "enDevExtErrBadBufPtr"},  {-4, "enDevExtErrBadBufSize"},   {-5, "enDevExtErrBadTimeOut"},
        {-6, "enDevExtErrUnexpectedEx"}, {-7, "enDevExtErrNotConnected"}, {-8, "enDevExtErrNotOpen"},
        {9, "enDevExtErrMax"},         {-9, "enDevExtRetOk"},           {10, "enDevExtRetOk"},
        {1, "enDevExtRetOk"},
    };
    for (const auto& r : rows)
        EXPECT_STREQ(r.name, getDevExtStatusName(r.code)) << r.code;
    EXPECT_EQ(9, enDevExtErrMax);
}

// A device whose results and recorded errors the test scripts.
class ScriptDevice : public ADevice {
public:
    explicit ScriptDevice(const LoggerRef& log, int* deaths = nullptr) : ADevice(log), m_deaths(deaths)
    {
        // Inside this constructor the virtual call resolves to ScriptDevice's own initInstance.
        initInstance();
    }
    ~ScriptDevice() override
    {
        // The counter belongs to the test and must outlive the device, since the destructor writes
        // to it.
        if (m_deaths)
            ++*m_deaths;
    }
    bool initInstance() override { return true; }
    void Close() override {}
    bool isOpened() override { return false; }
    bool Connect(GRefPtr<AAddr>, int32_t) override { return false; }
    void Disconnect() override {}
    bool isConnected() override { return false; }
    int32_t Send(const unsigned char*, int32_t, int32_t t) override { return result(t); }
    int32_t Recv(unsigned char*, int32_t, int32_t t) override { return result(t); }
    int32_t SendByte(unsigned char, int32_t t) override { return result(t); }
    int32_t RecvByte(int32_t t) override { return result(t); }

    // Next result of any I/O operation, and the code it records (0: none).
    void script(int32_t res, int32_t code)
    {
        m_res = res;
        m_code = code;
    }
    std::vector<int32_t> timeOuts;

    using ADevice::getDevPar;
    using ADevice::setDevPar;

private:
    // Keeps the time-out for later checks and records the scripted code before returning. Code 0
    // leaves an error recorded earlier in place, which the tests on older errors rely on.
    int32_t result(int32_t t)
    {
        timeOuts.push_back(t);
        if (m_code)
            setError(m_code, getDevStatusName(m_code));
        return m_res;
    }
    int32_t m_res = 0;
    int32_t m_code = 0;
    int* m_deaths;
};

class IoDevice : public ::testing::Test {
protected:
    // Declared before dev, whose initializer uses it; members are built in this order and
    // destroyed in reverse.
    GRefPtr<pvtest::CaptureLogger> log = pvtest::makeCaptureLogger();
    GRefPtr<ScriptDevice> dev = GRefPtr<ScriptDevice>(new ScriptDevice(GRefPtr<basalt::logger::ALogger>(log)));
};

TEST_F(IoDevice, ErrorState)
{
    EXPECT_FALSE(dev->isError());
    EXPECT_EQ(0, dev->getError());
    EXPECT_EQ(-11, dev->setError(-11, "enDevErrReceive"));
    EXPECT_TRUE(dev->isError());
    EXPECT_EQ(-11, dev->getError());
    EXPECT_STREQ("enDevErrReceive", dev->getErrorText());
    dev->clearError();
    EXPECT_FALSE(dev->isError());
    EXPECT_EQ(0, dev->getError());
    EXPECT_STREQ("", dev->getErrorText());
    // setError writes no log line of its own.
    EXPECT_TRUE(log->texts().empty());
}

TEST_F(IoDevice, Defaults)
{
    IDevice* idev = dev.get();
    // ScriptDevice does not override Open, OpenN, ConnectN or PutBackByte, so these calls reach
    // the base versions, and none of them records an error.
    EXPECT_FALSE(idev->Open(GRefPtr<ADevPar>(new ADevPar())));
    EXPECT_FALSE(idev->OpenN("x"));
    EXPECT_FALSE(idev->ConnectN("127.0.0.1:1430", 100));
    idev->PutBackByte(0x41);
    EXPECT_FALSE(idev->isError());
    // The refused parameters were not kept.
    EXPECT_TRUE(dev->getDevPar().isNull());
    ASSERT_NE(nullptr, idev->getTransfer());
    EXPECT_STREQ("ADevice", idev->getClassName());
    EXPECT_EQ(dev->getLog(), static_cast<basalt::logger::ILogger*>(log.get()));
}

TEST_F(IoDevice, CountedThroughInterface)
{
    int deaths = 0;
    // Taken before the second device exists, so the count must return to this value after that
    // device is gone.
    const int32_t logRefs = log->getRefCount();
    GRefPtr<IDevice> ref(new ScriptDevice(GRefPtr<basalt::logger::ALogger>(log), &deaths));
    GRefPtr<IDevice> copy = ref;
    // copy still counts the device, so dropping the first reference must not destroy it.
    ref.reset();
    EXPECT_EQ(0, deaths);
    copy.reset();
    EXPECT_EQ(1, deaths);
    // The device released its logger.
    EXPECT_EQ(logRefs, log->getRefCount());
}

// Transfer results of a device result and the code the device records.
struct MapRow {
    int32_t devResult;
    int32_t devCode;
    int32_t expected;
};

// On a negative result the recorded code decides: enDevErrSystem gives -2, enDevErrException -3,
// the other codes in the rows -1. The device's own number does not pass through, so -5 with
// enDevErrParams becomes -1.
TEST_F(IoDevice, TransferReceiveMapsTheDeviceCode)
{
    const MapRow rows[] = {
        {-1, enDevErrSystem, -2}, {-1, enDevErrException, -3}, {-1, enDevErrTmOut, -1},
        {-1, enDevErrReceive, -1}, {-5, enDevErrParams, -1},
        // A failure without a recorded code stays a failure.
        {-1, 0, -1},
        // Counts pass unchanged.
        {0, 0, 0}, {7, 0, 7},
    };
    ITransfer* tr = dev->getTransfer();
    unsigned char buf[8];
    for (const MapRow& r : rows) {
        // result() records nothing for code 0, so without this the row {-1, 0} would still carry
        // the error of the row before.
        dev->clearError();
        dev->script(r.devResult, r.devCode);
        EXPECT_EQ(r.expected, tr->Recv(buf, sizeof buf, 100)) << r.devResult << "/" << r.devCode;
    }
    // A count is passed on even when an older error is still recorded.
    dev->setError(enDevErrSystem, "x");
    dev->script(3, 0);
    EXPECT_EQ(3, tr->Recv(buf, sizeof buf, 100));
}

// Unlike Recv, a send drops the count: a device result of 10 becomes 0, and failures are mapped as
// for Recv.
TEST_F(IoDevice, TransferSendGivesZeroOrTheMappedCode)
{
    const MapRow rows[] = {
        {10, 0, 0}, {0, 0, 0},
        {-1, enDevErrSystem, -2}, {-1, enDevErrException, -3}, {-10, enDevErrSend, -1},
        // A failed send without a recorded code is no success.
        {-1, 0, -1},
    };
    ITransfer* tr = dev->getTransfer();
    const unsigned char data[4] = {1, 2, 3, 4};
    for (const MapRow& r : rows) {
        dev->clearError();
        dev->script(r.devResult, r.devCode);
        EXPECT_EQ(r.expected, tr->Send(data, sizeof data, 100)) << r.devResult << "/" << r.devCode;
        // The Send above recorded the row's code, so the error is cleared again before SendByte.
        dev->clearError();
        dev->script(r.devResult, r.devCode);
        EXPECT_EQ(r.expected, tr->SendByte(0x55, 100)) << r.devResult << "/" << r.devCode;
    }
    // A send the device carried out is not failed by an error left from before.
    dev->clearError();
    dev->setError(enDevErrTmOut, "enDevErrTmOut");
    dev->script(4, 0);
    EXPECT_EQ(0, tr->Send(data, sizeof data, 100));
    // The caller's time-out reaches the device.
    EXPECT_EQ(100, dev->timeOuts.back());
}

TEST_F(IoDevice, TransferReceiveByte)
{
    ITransfer* tr = dev->getTransfer();
    dev->script(0x41, 0);
    EXPECT_EQ(0x41, tr->RecvByte(10));
    // 0xFF must come back as 255 and not as -1, which stands for a failure.
    dev->script(0xFF, 0);
    EXPECT_EQ(0xFF, tr->RecvByte(10));
    dev->script(-1, enDevErrException);
    EXPECT_EQ(-3, tr->RecvByte(10));
    dev->clearError();
    // Nothing received and nothing recorded: never the byte 0.
    dev->script(-1, 0);
    EXPECT_EQ(-1, tr->RecvByte(10));
}

// A transfer with the TCP mapping (any negative value -2): the byte
// operations of the base go through the overridden mapping.
class TcpLikeTransfer : public ATransfer {
public:
    using ATransfer::ATransfer;
    int32_t mapError(int32_t v) override { return v < 0 ? -2 : v; }
};

TEST_F(IoDevice, ByteOperationsUseTheOverriddenMapping)
{
    GRefPtr<TcpLikeTransfer> tr(new TcpLikeTransfer(dev.get()));
    dev->script(1, 0);
    // The override lets 1 through unchanged, where the device's own transfer gave 0 for a
    // successful SendByte.
    EXPECT_EQ(1, tr->SendByte(0x31, 10));
    dev->script(-10, 0);
    EXPECT_EQ(-2, tr->SendByte(0x31, 10));
    dev->script(-1, enDevErrTmOut);
    EXPECT_EQ(-2, tr->RecvByte(10));
    dev->clearError();
    dev->script(-1, 0);
    // With no code recorded RecvByte falls back to -1 by itself; the override would have made -2
    // of a negative value.
    EXPECT_EQ(-1, tr->RecvByte(10));
    dev->script(0x7F, 0);
    EXPECT_EQ(0x7F, tr->RecvByte(10));
}

// Fills in the listening and accepting calls with empty answers, so that closeListener and the
// class name come from the base.
class TestListener : public ADevListener {
public:
    using ADevListener::ADevListener;
    bool listen1(uint16_t, int32_t) override { return false; }
    bool listen2(const char*, uint16_t, int32_t) override { return false; }
    GRefPtr<IDevice> accept(int32_t) override { return GRefPtr<IDevice>(); }
    GRefPtr<IDevice> acceptNonBlk(int32_t) override { return GRefPtr<IDevice>(); }
};

TEST_F(IoDevice, ListenerBase)
{
    GRefPtr<IDevListener> l(new TestListener(GRefPtr<basalt::logger::ALogger>(log)));
    EXPECT_FALSE(l->closeListener());
    EXPECT_STREQ("ADevListener", l->getClassName());
    EXPECT_TRUE(l->accept(10).isNull());
}

} // namespace
