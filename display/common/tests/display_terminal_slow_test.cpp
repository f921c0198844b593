// Each plug-in module as the payment library drives it through the
// framework's loader, with its dialog drawn on a pseudo-terminal that UI_TTY
// names: the fields of a DLGSHOW on the screen, digits typed on the terminal
// answering a GETPARAMS, and a countdown of one second (real time) ending a
// pending request.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "framework/ui/KScreenlet.h"
#include "platform/pv_dl.h"
#include "testing/support/CaptureLogger.h"
#include "testing/support/PtyPeer.h"
#include "testing/support/VtScreen.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string u8s(const char8_t* s) { return std::string(reinterpret_cast<const char*>(s)); }

std::string modulePath(const char* name) {
    std::string path = PV_TEST_LIB_DIR "/";
    path += name;
    path += ".so";
    return path;
}

std::string ask(basalt::ui::KScreenlet& screen, const char* text, int ms = 5000)
{
    const int id = screen.uiSend(text, 0);
    if (id <= 0)
        return "<not sent>";
    const char* answer = screen.uiReceive(id, ms);
    return answer ? answer : "<none>";
}

class DisplayTerminal : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(std::filesystem::is_regular_file(modulePath(GetParam())));
        // The module's framework copy keeps tables to the end of the process:
        // keep the module loaded so the leak check does not count them.
        std::string error;
        ASSERT_NE(pv::libOpen(modulePath(GetParam()), "", &error), nullptr) << error;
        ASSERT_TRUE(peer.ok());
        // The terminal is read all the time, as a real one is: a full pty
        // would hold the dialog's drawing up.
        m_reader = std::thread([this] {
            while (!m_stop.load()) {
                std::string bytes = peer.readQuiet(20, 100);
                std::lock_guard<std::mutex> g(m_lock);
                m_screen.feed(bytes);
            }
        });
    }
    void TearDown() override
    {
        m_stop = true;
        if (m_reader.joinable())
            m_reader.join();
        ::unsetenv("UI_TTY");
    }

    std::pair<int, int> find(const std::string& text)
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_screen.find(text);
    }
    // Waits until the text (UTF-8) shows; false after 3 s.
    bool waitFor(const std::string& text)
    {
        const auto end = Clock::now() + std::chrono::seconds(30);
        while (find(text).first < 0 && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return find(text).first >= 0;
    }

    pvtest::PtyPeer peer;

private:
    std::mutex m_lock;
    pvtest::VtScreen m_screen;
    std::atomic<bool> m_stop{false};
    std::thread m_reader;
};

}  // namespace

TEST_P(DisplayTerminal, ShowsTheFieldsAndAnswersThroughTheLoader)
{
    ::setenv("UI_TTY", peer.slavePath().c_str(), 1);
    auto log = pvtest::makeCaptureLogger();
    basalt::ui::KScreenlet ui;
    ASSERT_TRUE(ui.uiOpen(true, false, log.get(), modulePath(GetParam()), ""));

    EXPECT_EQ(ask(ui, "DLGSHOW:ECRID=98%RECID=0042%OPER=ОПЛАТА%AMOUNT=101.00"), "DLGSHOW:RET=OK");
    ASSERT_TRUE(waitFor("101.00"));
    // Each value stands on the row of its caption, the values in one column.
    const auto ecr = find("98"), rec = find("0042"), oper = find(u8s(u8"ОПЛАТА")),
               amount = find("101.00");
    EXPECT_EQ(ecr.first, find(u8s(u8"ККМ:")).first);
    EXPECT_EQ(rec.first, find(u8s(u8"Чек:")).first);
    EXPECT_EQ(oper.first, find(u8s(u8"Операция:")).first);
    EXPECT_EQ(amount.first, find(u8s(u8"Сумма:")).first);
    EXPECT_LT(ecr.first, rec.first);
    EXPECT_LT(rec.first, oper.first);
    EXPECT_LT(oper.first, amount.first);
    EXPECT_EQ(ecr.second, rec.second);
    EXPECT_EQ(oper.second, amount.second);

    // The operator types on the terminal.
    EXPECT_EQ(ask(ui, "SETPARAMS:INLINE=0,4,Введите код"), "SETPARAMS:RET=OK");
    ASSERT_TRUE(waitFor(u8s(u8"Введите код")));
    EXPECT_TRUE(waitFor(u8s(u8"Ok! (Ввод)")));
    const int id = ui.uiSend("GETPARAMS:", 0);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(peer.send("123\r"));
    const char* answer = ui.uiReceive(id, 5000);
    EXPECT_STREQ(answer ? answer : "<none>", "GETPARAMS:INLINE=123%RET=OK");

    // One second of countdown; the one-second tick can add up to a second.
    const auto t0 = Clock::now();
    EXPECT_EQ(ask(ui, "GETPARAMS:TMOUT=1000", 5000), "GETPARAMS:RET=ERR_TIMEOUT");
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    EXPECT_GE(took, 900);
    EXPECT_LT(took, 4000);
    EXPECT_TRUE(ui.uiClose());
}

INSTANTIATE_TEST_SUITE_P(Modules, DisplayTerminal, ::testing::Values("dialoglet", "screenlet11"),
                         [](const auto& info) { return std::string(info.param); });
