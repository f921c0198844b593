// The plug-in loader against the display stub: open, send, receive, close, the
// work without a dialog, refused files and plug-ins, and where a relative path
// is loaded from. The plug-ins are built beside the tests (PV_TEST_LIB_DIR).
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "framework/ui/KScreenlet.h"
#include "framework/ui/UiCmdBase.h"
#include "testing/support/CaptureLogger.h"
#include "testing/support/TempFiles.h"

using basalt::ui::KScreenlet;
using basalt::ui::UiCmdBaseRequest;
using basalt::ui::UiCmdBaseResponce;
namespace ui = basalt::ui;

namespace {

const std::string kStub = std::string(PV_TEST_LIB_DIR) + "/display_stub.so";
// This plug-in has no uinReceive entry, so it loads but cannot be bound completely.
const std::string kNoRecv = std::string(PV_TEST_LIB_DIR) + "/display_stub_norecv.so";

class ScreenletTest : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so a missing stub gives one clear
    // message instead of many failed opens. Each test gets its own logger and starts with no
    // lines.
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::is_regular_file(kStub)) << "build the display_stub targets first";
        log = pvtest::makeCaptureLogger();
    }

    // Level and whole text must both match. That lets a test tell "exit,false" at level 4, written
    // when there is no dialog to load, from the same text at level 6 after a refusal.
    bool logged(int level, const std::string& text) const {
        for (const auto& line : log->lines()) {
            if (line.level == level && line.text == text)
                return true;
        }
        return false;
    }

    basalt::base::GRefPtr<pvtest::CaptureLogger> log;
};

// A directory of its own under the temporary directory, removed at the end.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer and not a
        // literal.
        std::string tmpl = pvtest::tempBase() + "/ui_screenlet_XXXXXX";
        path = mkdtemp(tmpl.data());
    }
    ~TempDir() {
        // The overload with an error code does not throw, which matters in a destructor: a failed
        // removal just leaves the directory behind.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// Changes the current directory for one scope.
struct CwdScope {
    // Member initialisers run before the constructor body, so this holds the directory from before
    // the change.
    std::filesystem::path saved = std::filesystem::current_path();
    explicit CwdScope(const std::filesystem::path& to) { std::filesystem::current_path(to); }
    ~CwdScope() { std::filesystem::current_path(saved); }
};

}  // namespace

// Runs one full session, then checks that the same object turns calls away after the close and can
// be opened again.
TEST_F(ScreenletTest, OpenSendReceiveClose) {
    KScreenlet screen;
    ASSERT_TRUE(screen.uiOpen(true, false, log.get(), kStub, ""));
    EXPECT_TRUE(logged(3, "KScreenlet::uiOpen(),enter"));
    EXPECT_TRUE(logged(4, "KScreenlet::uiOpen(),Load DLL:" + kStub));
    EXPECT_TRUE(logged(3, "KScreenlet::uiOpen(), UI " + kStub + " is loaded!"));
    EXPECT_TRUE(logged(3, "KScreenlet::uiOpen(),bIsShow=true"));
    EXPECT_TRUE(logged(3, "KScreenlet::uiOpen(),exit,true"));
    EXPECT_FALSE(log->contains("exit,false"));
    EXPECT_TRUE(screen.uiIsOpened());

    UiCmdBaseRequest request(ui::UI_CMD_DLGSHOW);
    request.setParam("MSG", "x");
    ASSERT_STREQ(request.toString(), "DLGSHOW:MSG=x");
    const int id = screen.uiSend(request.toString(), 1000);
    // Ids of accepted commands start at 1, as 0 means that nothing was queued.
    ASSERT_GE(id, 1);
    const char* text = screen.uiReceive(id, 1000);
    ASSERT_NE(text, nullptr);
    // Parses a copy, because the received pointer only lasts until the next send.
    UiCmdBaseResponce answer{std::string(text)};
    EXPECT_STREQ(answer.getCmd()->name, "DLGSHOW");
    EXPECT_EQ(answer.getParam(ui::UI_KEY_RET), "OK");
    EXPECT_EQ(answer.getParam(ui::UI_KEY_MSG), "x");

    EXPECT_TRUE(screen.uiClose());
    // Closed: the entries are gone, nothing is called.
    EXPECT_FALSE(screen.uiIsOpened());
    // After closing a plug-in a send answers 0. This differs from working without a dialog, where
    // it answers 1.
    EXPECT_EQ(screen.uiSend("DLGSHOW:MSG=x", 1000), 0);
    EXPECT_EQ(screen.uiReceive(id, 1000), nullptr);
    EXPECT_FALSE(screen.uiClose());

    // A later open loads the plug-in again (the close unloaded it).
    ASSERT_TRUE(screen.uiOpen(false, true, log.get(), kStub, "ignored"));
    EXPECT_TRUE(logged(3, "KScreenlet::uiOpen(),bIsShow=false"));
    const int next = screen.uiSend("DLGHIDE:", 1000);
    ASSERT_GE(next, 1);
    EXPECT_STREQ(screen.uiReceive(next, 1000), "DLGHIDE:RET=OK");
    EXPECT_TRUE(screen.uiClose());
}

// With an empty path uiOpen answers false, yet the object is usable: it reports open, accepts
// commands with id 1, returns no answer text and closes with true. A caller can run the same
// sequence with or without a display.
TEST_F(ScreenletTest, EmptyPathWorksWithoutDialog) {
    KScreenlet screen;
    EXPECT_FALSE(screen.uiOpen(true, false, log.get(), "", ""));
    EXPECT_TRUE(logged(4, "KScreenlet::uiOpen(),We work without dialogue!"));
    EXPECT_TRUE(logged(4, "KScreenlet::uiOpen(),exit,false"));
    // Having no dialog configured is not logged at the level used for a refused file.
    EXPECT_FALSE(logged(6, "KScreenlet::uiOpen(),exit,false"));
    EXPECT_FALSE(log->contains("Load DLL"));
    EXPECT_TRUE(screen.uiIsOpened());
    EXPECT_EQ(screen.uiSend("DLGSHOW:MSG=x", 1000), 1);
    EXPECT_EQ(screen.uiReceive(1, 1000), nullptr);
    EXPECT_TRUE(screen.uiClose());

    // Also after a plug-in was opened and closed, and without a logger.
    ASSERT_TRUE(screen.uiOpen(true, false, log.get(), kStub, ""));
    ASSERT_TRUE(screen.uiClose());
    // Drops the lines of the earlier opens, so the check below can only be met by the next one.
    log->clear();
    EXPECT_FALSE(screen.uiOpen(true, false, log.get(), "", ""));
    EXPECT_TRUE(logged(4, "KScreenlet::uiOpen(),We work without dialogue!"));
    EXPECT_EQ(screen.uiSend("x", 0), 1);
    // A null logger is accepted, and the open has the same outcome.
    EXPECT_FALSE(screen.uiOpen(true, false, nullptr, "", ""));
    EXPECT_TRUE(screen.uiIsOpened());
}

// A directory does exist, but it gets the same message as a missing path.
TEST_F(ScreenletTest, MissingFileOrDirectoryIsRefused) {
    TempDir dir;
    const std::string missing = (dir.path / "nothing.so").string();
    for (const std::string& path : {missing, dir.path.string()}) {
        SCOPED_TRACE(path);
        // The logger is shared by both rounds, so it is emptied to keep the first path's lines out
        // of the second check.
        log->clear();
        KScreenlet screen;
        EXPECT_FALSE(screen.uiOpen(true, false, log.get(), path, ""));
        EXPECT_TRUE(logged(6, "KScreenlet::uiOpen(),The file " + path + " does not exist!"));
        EXPECT_TRUE(logged(6, "KScreenlet::uiOpen(),exit,false"));
        // The flag is clear again: the caller goes on without a dialog.
        EXPECT_TRUE(screen.uiIsOpened());
        EXPECT_EQ(screen.uiSend("DLGSHOW:", 1000), 1);
        EXPECT_EQ(screen.uiReceive(1, 10), nullptr);
    }
}

// The file exists and so passes the first check; the refusal comes from the load step, after "Load
// DLL" was logged.
TEST_F(ScreenletTest, FileThatIsNoLibraryFailsToLoad) {
    TempDir dir;
    const std::string fake = (dir.path / "fake.so").string();
    // The temporary stream is destroyed at the end of this statement, which writes and closes the
    // file before the loader opens it.
    std::ofstream(fake) << "not a library\n";
    KScreenlet screen;
    EXPECT_FALSE(screen.uiOpen(true, false, log.get(), fake, ""));
    EXPECT_TRUE(logged(4, "KScreenlet::uiOpen(),Load DLL:" + fake));
    EXPECT_TRUE(logged(6, "KScreenlet::uiOpen(),Failed to load the DLL!"));
    EXPECT_TRUE(logged(6, "KScreenlet::uiOpen(),exit,false"));
    EXPECT_TRUE(screen.uiIsOpened());
    EXPECT_EQ(screen.uiSend("DLGSHOW:", 1000), 1);
}

TEST_F(ScreenletTest, PluginWithoutReceiveIsRefused) {
    KScreenlet screen;
    EXPECT_FALSE(screen.uiOpen(true, false, log.get(), kNoRecv, ""));
    // Loading succeeds before the entries are looked up, so this line appears although the open
    // fails.
    EXPECT_TRUE(logged(3, "KScreenlet::uiOpen(), UI " + kNoRecv + " is loaded!"));
    EXPECT_TRUE(logged(6, "KScreenlet::uiOpen(),Function uinReceive is not found in the DLL!"));
    EXPECT_TRUE(logged(6, "KScreenlet::uiOpen(),exit,false"));
    EXPECT_FALSE(log->contains("bIsShow="));  // its uinOpen was never called
    EXPECT_TRUE(screen.uiIsOpened());
    EXPECT_EQ(screen.uiSend("DLGSHOW:", 1000), 1);
    EXPECT_EQ(screen.uiReceive(1, 10), nullptr);
    // After the refusal the object works without a dialog, and closing that state answers true.
    EXPECT_TRUE(screen.uiClose());

    // The complete plug-in still opens afterwards on the same object.
    EXPECT_TRUE(screen.uiOpen(true, false, log.get(), kStub, ""));
    EXPECT_TRUE(screen.uiClose());
}

TEST_F(ScreenletTest, OpenAnswersFalseWhenThePluginRefuses) {
    KScreenlet first;
    ASSERT_TRUE(first.uiOpen(true, false, log.get(), kStub, ""));
    {
        // The plug-in holds one dialog for the process: a second open is refused
        // by its uinOpen, although the loader logs "exit,true".
        KScreenlet second;
        log->clear();
        // The answer to the caller comes from the plug-in's uinOpen, so it can be false although
        // loading and binding succeeded.
        EXPECT_FALSE(second.uiOpen(true, false, log.get(), kStub, ""));
        EXPECT_TRUE(logged(3, "KScreenlet::uiOpen(),exit,true"));
        EXPECT_FALSE(log->contains("exit,false"));
        // The first dialog still answers.
        const int id = first.uiSend("SETPARAMS:STATE=s", 1000);
        // RET stands before STATE because pairs are written in key order.
        EXPECT_STREQ(first.uiReceive(id, 1000), "SETPARAMS:RET=OK%STATE=s");
        EXPECT_TRUE(first.uiClose());
    }  // second's destructor: nothing is open any more, nothing is called
}

TEST_F(ScreenletTest, DestructorClosesTheDialog) {
    {
        KScreenlet screen;
        // No uiClose follows: leaving the scope has to end the dialog, or the open below would be
        // refused.
        ASSERT_TRUE(screen.uiOpen(true, false, log.get(), kStub, ""));
    }
    // The plug-in's dialog is gone, so a new open is accepted.
    KScreenlet again;
    EXPECT_TRUE(again.uiOpen(true, false, log.get(), kStub, ""));
    EXPECT_TRUE(again.uiClose());
}

// The second open is refused by the plug-in, but the entries stay bound and the dialog of the
// first open goes on answering.
TEST_F(ScreenletTest, ReopenWithoutCloseKeepsOneDialog) {
    KScreenlet screen;
    ASSERT_TRUE(screen.uiOpen(true, false, log.get(), kStub, ""));
    EXPECT_FALSE(screen.uiOpen(true, false, log.get(), kStub, ""));  // the plug-in's dialog exists
    const int id = screen.uiSend("DLGSHOW:", 1000);
    EXPECT_STREQ(screen.uiReceive(id, 1000), "DLGSHOW:RET=OK");
    EXPECT_TRUE(screen.uiClose());
}

namespace {

// Whether a library of that path is mapped into the process.
bool isMapped(const std::string& path) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        // A line of the maps file ends with the file's path, so only the tail is compared. The
        // size check comes first because the subtraction would wrap on a shorter line. Linux
        // appends a note to the path of a deleted file, so the file must still exist for a match.
        if (line.size() >= path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0)
            return true;
    }
    return false;
}

}  // namespace

TEST_F(ScreenletTest, OpeningAnotherPluginReleasesTheFirst) {
    // Declared before the loader and therefore removed after it, so both files stay on disk while
    // the mappings are checked.
    TempDir dir;
    const std::string first = (dir.path / "first.so").string();
    const std::string second = (dir.path / "second.so").string();
    // Two copies under different paths give two libraries that the mapping check can tell apart.
    std::filesystem::copy_file(kStub, first);
    std::filesystem::copy_file(kStub, second);
    KScreenlet screen;
    ASSERT_TRUE(screen.uiOpen(true, false, log.get(), first, ""));
    EXPECT_TRUE(isMapped(first));
    // No uiClose comes in between: opening the second path has to release the first library by
    // itself.
    ASSERT_TRUE(screen.uiOpen(true, false, log.get(), second, ""));
    EXPECT_FALSE(isMapped(first)) << "the first plug-in stays loaded";
    EXPECT_TRUE(isMapped(second));
    const int id = screen.uiSend("DLGSHOW:", 1000);
    EXPECT_STREQ(screen.uiReceive(id, 1000), "DLGSHOW:RET=OK");
    EXPECT_TRUE(screen.uiClose());
    // Closing unloads the library too, not only the dialog.
    EXPECT_FALSE(isMapped(second));
}

TEST_F(ScreenletTest, RelativePathIsTakenFromTheCurrentDirectory) {
    CwdScope cwd(PV_TEST_LIB_DIR);
    // The last form goes up one level and down again, so it expects the plug-in directory to be
    // named "lib".
    for (const char* path : {"display_stub.so", "./display_stub.so", "../lib/display_stub.so"}) {
        SCOPED_TRACE(path);
        KScreenlet screen;
        EXPECT_TRUE(screen.uiOpen(true, false, log.get(), path, ""));
        EXPECT_TRUE(screen.uiClose());
    }
    // A bare name that is not in the current directory is not looked up
    // anywhere else.
    TempDir dir;
    // Declared after the directory, so the old current directory is restored before this one is
    // removed.
    CwdScope elsewhere(dir.path);
    log->clear();
    KScreenlet screen;
    EXPECT_FALSE(screen.uiOpen(true, false, log.get(), "display_stub.so", ""));
    // The message carries the path as the caller gave it, not a resolved one.
    EXPECT_TRUE(logged(6, "KScreenlet::uiOpen(),The file display_stub.so does not exist!"));
}

TEST_F(ScreenletTest, UnansweredCommandTimesOut) {
    // Names the command that the stub leaves unanswered. It is set only around the open, so the
    // stub has to pick it up by then.
    setenv("PV_DISPLAY_STUB_NO_ANSWER", "GETPARAMS", 1);
    KScreenlet screen;
    const bool opened = screen.uiOpen(true, false, log.get(), kStub, "");
    // Cleared before the ASSERT, so a failed open does not leave the variable set for later tests.
    unsetenv("PV_DISPLAY_STUB_NO_ANSWER");
    ASSERT_TRUE(opened);
    const int id = screen.uiSend("GETPARAMS:INLINE=1,4,Code", 1000);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(screen.uiReceive(id, 150), nullptr);
    // Only the lower bound is checked, since a busy machine may make the wait longer than 150 ms.
    // The clock starts after the send, so the time measured is that of the receive alone.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
    const int next = screen.uiSend("DLGSHOW:", 1000);
    // The command left without an answer does not block the one sent after it.
    EXPECT_STREQ(screen.uiReceive(next, 1000), "DLGSHOW:RET=OK");
    EXPECT_TRUE(screen.uiClose());
}
