// The loader and the stub's dialog thread together: a session thread sends and
// receives while another thread asks whether the dialog is open.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "framework/ui/KScreenlet.h"
#include "framework/ui/UiCmdBase.h"

namespace ui = basalt::ui;

// Each round sends its own number as STATE, so an answer that belongs to another request would not
// be counted as a match.
TEST(UiScreenletMt, SendReceiveWhileAnotherThreadPollsOpen) {
    ui::KScreenlet screen;
    ASSERT_TRUE(screen.uiOpen(true, false, nullptr, std::string(PV_TEST_LIB_DIR "/display_stub.so"), ""));
    std::atomic<bool> done{false};
    // Counts the polls that found the dialog closed while the session was running.
    std::atomic<int> notOpen{0};
    std::thread poller([&] {
        while (!done.load()) {
            if (!screen.uiIsOpened())
                notOpen.fetch_add(1);
            std::this_thread::yield();
        }
    });
    int matched = 0;
    for (int i = 0; i < 200; ++i) {
        ui::UiCmdBaseRequest request(ui::UI_CMD_SETPARAMS);
        request.setParam("STATE", std::to_string(i).c_str());
        const int id = screen.uiSend(request.toString(), 1000);
        ASSERT_GE(id, 1);
        const char* text = screen.uiReceive(id, 2000);
        ASSERT_NE(text, nullptr) << i;
        // Copies the text before the next round sends, because a send ends the life of the
        // received pointer.
        ui::UiCmdBaseResponce answer{std::string(text)};
        if (answer.getParam(ui::UI_KEY_RET) == "OK" && answer.getParam(ui::UI_KEY_STATE) == std::to_string(i))
            ++matched;
    }
    done = true;
    // The poller has to finish before uiClose, otherwise polls after the close would be counted in
    // notOpen.
    poller.join();
    EXPECT_EQ(matched, 200);
    EXPECT_EQ(notOpen.load(), 0);
    EXPECT_TRUE(screen.uiClose());
}
