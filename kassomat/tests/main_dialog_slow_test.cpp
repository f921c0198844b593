// The main dialog's worker runs, its cycle and the QR listener: runs that
// wait for whole pump slices and listener reads.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "kassomat/tests/MainDialogFixture.h"
#include "testing/support/Elapsed.h"

using namespace kassomat;
using namespace kastest;
using ::testing::HasSubstr;

namespace {

TEST_F(MainDialog, WorkerRunIsCancelledByStop)
{
    script("status=#00WAIT\ncancelled=&0 CANCELLED\n");
    open();
    setText(EcrSimpleDlg::IDC_WAIT_SLICE, "100");
    click(EcrSimpleDlg::IDC_ASYNC);
    call([&] { dlg->window().click(EcrSimpleDlg::IDC_RUN); });
    // The worker has started the request and polls its status.
    ASSERT_TRUE(pvtest::waitUntil([&] { return count("vaGetOpStatus") >= 1; }, 30000));
    EXPECT_FALSE(enabled(EcrSimpleDlg::IDC_EXIT));
    EXPECT_FALSE(enabled(EcrSimpleDlg::IDC_CYCLE));
    // A second run cannot start inside the first one.
    EXPECT_FALSE(enabled(EcrSimpleDlg::IDC_RUN));
    call([&] { dlg->window().click(EcrSimpleDlg::IDC_RUN); });
    call([&] { dlg->window().click(EcrSimpleDlg::IDC_SESSION); });
    call([] {});
    EXPECT_FALSE(enabled(EcrSimpleDlg::IDC_RUN));
    call([&] { dlg->window().click(EcrSimpleDlg::IDC_SESSION); });
    call([] {});
    call([&] { dlg->window().click(EcrSimpleDlg::IDC_STOP); });
    waitIdle();
    EXPECT_EQ(text(EcrSimpleDlg::IDC_ANSWER), "0 CANCELLED");
    EXPECT_TRUE(enabled(EcrSimpleDlg::IDC_EXIT));
    EXPECT_TRUE(enabled(EcrSimpleDlg::IDC_RUN));
    EXPECT_EQ(count("vaAuthRequestAsync"), 1);
    bool seen = false;
    for (const auto& c : journal()) {
        if (c.function != "vaGetOpStatus")
            continue;
        if (c.args.at(1) == "1")
            seen = true;
        else
            EXPECT_FALSE(seen) << "a poll after the cancel went without it";
    }
    EXPECT_TRUE(seen);
}

TEST_F(MainDialog, CycleRepeatsOnZeroOneThreeAndStopsOnFive)
{
    script("answer=0 OK\nanswer=1 A\nanswer=3 B\nanswer=5 STOP\nanswer=0 NEVER\n");
    open();
    setText(EcrSimpleDlg::IDC_WAIT_SLICE, "100");
    click(EcrSimpleDlg::IDC_CYCLE);
    click(EcrSimpleDlg::IDC_RUN);
    EXPECT_EQ(count("vaAuthRequest"), 4);
    EXPECT_EQ(text(EcrSimpleDlg::IDC_ANSWER), "5 STOP");
    EXPECT_EQ(checked(EcrSimpleDlg::IDC_CYCLE), 0);
    EXPECT_TRUE(enabled(EcrSimpleDlg::IDC_EXIT));
    EXPECT_TRUE(enabled(EcrSimpleDlg::IDC_CYCLE));
    EXPECT_TRUE(enabled(EcrSimpleDlg::IDC_RUN));
}

// A loopback client of the QR listener.
struct QrClient {
    int fd = -1;
    explicit QrClient(uint16_t port)
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(fd);
            fd = -1;
        }
    }
    ~QrClient()
    {
        if (fd >= 0)
            close(fd);
    }
    // The one byte the listener sends before each message; -1 when none came.
    int readByte()
    {
        timeval tv{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        unsigned char b = 0;
        return recv(fd, &b, 1, 0) == 1 ? b : -1;
    }
    void send(const std::string& text) { ::send(fd, text.data(), text.size(), MSG_NOSIGNAL); }
};

class QrListener : public MainDialog {
protected:
    uint16_t port = 0;
    void SetUp() override
    {
        open();
        setText(EcrSimpleDlg::IDC_QR_PORT, "0");
        click(EcrSimpleDlg::IDC_QR_ON);
        pvtest::waitUntil([&] { return (port = dlg->qrListenerPort()) != 0; }, 30000);
        ASSERT_NE(port, 0);
        ASSERT_TRUE(enabled(EcrSimpleDlg::IDC_QR_PORT));
    }
    // Waits until the QR data field shows the text (or 30 s passed).
    std::string awaitQrData(const std::string& want)
    {
        std::string got;
        pvtest::waitUntil([&] { return (got = text(EcrSimpleDlg::IDC_QR_DATA)) == want; }, 30000);
        return got;
    }
};

TEST_F(QrListener, DeliversMessagesAndCutsThemAt511)
{
    // The receive buffer is the process's: 0 comes first only in a process
    // whose listener got no message yet, so that is asked in a fresh one.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(pvtest::removeDirAndExit(dir.path, QrClient(port).readByte()), ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);

    QrClient c(port);
    ASSERT_GE(c.fd, 0);
    EXPECT_GE(c.readByte(), 0);  // the first byte of the last message, if any
    c.send("QRDATA");
    EXPECT_EQ(awaitQrData("QRDATA"), "QRDATA");
    EXPECT_EQ(c.readByte(), 'Q');  // the first byte of the last message

    const std::string big = std::string(511, 'a') + std::string(89, 'b');
    c.send(big);
    EXPECT_EQ(awaitQrData(std::string(511, 'a')), std::string(511, 'a'));
    EXPECT_EQ(c.readByte(), 'a');
    EXPECT_EQ(awaitQrData(std::string(89, 'b')), std::string(89, 'b'));
    // The byte before the next message: once it is sent the listener has
    // emptied the process's buffer, which the next test's listener starts
    // from (however late this one's thread comes to it).
    EXPECT_EQ(c.readByte(), 'b');
}

TEST_F(QrListener, ClientThatClosesIsDeliveredOnceAndSwitchingOffClosesThePort)
{
    {
        QrClient c(port);
        ASSERT_GE(c.fd, 0);
        // The first byte of the process's last message (0 in a fresh one,
        // as the test above shows).
        EXPECT_GE(c.readByte(), 0);
        c.send("ONCE");
    }
    EXPECT_EQ(awaitQrData("ONCE"), "ONCE");
    setText(EcrSimpleDlg::IDC_QR_DATA, "");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(text(EcrSimpleDlg::IDC_QR_DATA), "");

    const auto t0 = std::chrono::steady_clock::now();
    click(EcrSimpleDlg::IDC_QR_ON);
    const auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_LT(waited, std::chrono::seconds(12));
    EXPECT_FALSE(dlg->qrListenerRunning());
    EXPECT_FALSE(enabled(EcrSimpleDlg::IDC_QR_PORT));
    QrClient refused(port);
    EXPECT_LT(refused.fd, 0);
}

} // namespace
