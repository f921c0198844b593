// The folder mode of the chooser: headless with scripted boxes and input
// posted from the show hook, and on a pseudo-terminal that UI_TTY names.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "kassomat/CDialog.h"
#include "kassomat/CSelectFolderDialog.h"
#include "platform/dialog/pv_dlg_services.h"
#include "testing/support/PtyPeer.h"
#include "testing/support/TempFiles.h"
#include "testing/support/VtScreen.h"

using namespace kassomat;
namespace dlg = pv::dlg;
namespace fs = std::filesystem;

namespace {

const char kQuestion[] = "This path does not exist. Do you want to create it?";

// Runs the folder mode from the directory: the hook types the text into the
// folder edit (replacing what it shows) and presses OK, then Cancel, so a
// dialog that stays open ends with IDCANCEL.
struct FolderRun {
    int result = -1;
    std::string path;
    std::vector<dlg::MessageBoxRecord> boxes;
};

FolderRun runFolder(const std::string& startDir, const std::string& typed, std::vector<int> answers = {})
{
    const size_t before = dlg::messageBoxRecords().size();
    dlg::scriptMessageBoxes(answers);
    CDialog::setShowHook([typed](CDialog& d) {
        dlg::Window& w = d.window();
        w.control(CSelectFolderDialog::IDC_FOLDER)->setText(typed);
        w.click(dlg::IDOK);
        w.click(dlg::IDCANCEL);
    });
    CSelectFolderDialog chooser(CSelectFolderDialog::MODE_FOLDER, startDir, 0, "");
    FolderRun run;
    run.result = chooser.DoModal();
    CDialog::setShowHook(nullptr);
    run.path = chooser.GetPathName();
    const auto all = dlg::messageBoxRecords();
    run.boxes.assign(all.begin() + static_cast<long>(before), all.end());
    return run;
}

} // namespace

TEST(FolderChooser, FolderEditOkAndTheChecksOfTheFolder)
{
    pvtest::TempDir dir("pv_folder");
    pvtest::putFile(dir.at("plain"), "x");
    fs::create_directory(dir.at("old"));

    // An existing folder is taken as it is, with a final separator.
    FolderRun run = runFolder(dir.path, dir.at("old"));
    EXPECT_EQ(run.result, dlg::IDOK);
    EXPECT_EQ(run.path, dir.at("old") + "/");
    EXPECT_TRUE(run.boxes.empty());
    // An empty edit means the current folder.
    run = runFolder(dir.path, "");
    EXPECT_EQ(run.result, dlg::IDOK);
    EXPECT_EQ(run.path, dir.path + "/");

    // Two separators in a row: refused, the dialog stays open.
    for (const std::string& bad : {dir.path + "\\\\new", dir.path + "//new"}) {
        run = runFolder(dir.path, bad);
        EXPECT_EQ(run.result, dlg::IDCANCEL) << bad;
        ASSERT_EQ(run.boxes.size(), 1u) << bad;
        EXPECT_EQ(run.boxes[0].text, "Invalid Folder");
        EXPECT_EQ(run.boxes[0].flags, dlg::MB_OK | dlg::MB_ICONERROR);
    }
    EXPECT_FALSE(fs::exists(dir.at("new")));

    // A folder that does not exist: asked; No leaves it uncreated and the
    // dialog open, Yes creates it with its missing parents.
    const std::string deep = dir.at("new/a/b");
    run = runFolder(dir.path, deep, {dlg::IDNO});
    EXPECT_EQ(run.result, dlg::IDCANCEL);
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0].text, deep + "\n\n" + kQuestion);
    EXPECT_EQ(run.boxes[0].flags, dlg::MB_YESNO | dlg::MB_ICONQUESTION);
    EXPECT_FALSE(fs::exists(dir.at("new")));
    run = runFolder(dir.path, deep, {dlg::IDYES});
    EXPECT_EQ(run.result, dlg::IDOK);
    EXPECT_EQ(run.path, deep + "/");
    EXPECT_TRUE(fs::is_directory(deep));
    // A relative text is taken from the current folder, with '\' as a separator.
    run = runFolder(dir.path, "rel\\one", {dlg::IDYES});
    EXPECT_EQ(run.result, dlg::IDOK);
    EXPECT_EQ(run.path, dir.at("rel/one") + "/");
    EXPECT_TRUE(fs::is_directory(dir.at("rel/one")));

    // What cannot be made is reported and the dialog stays open.
    const std::string under = dir.at("plain/sub");
    run = runFolder(dir.path, under, {dlg::IDYES});
    EXPECT_EQ(run.result, dlg::IDCANCEL);
    ASSERT_EQ(run.boxes.size(), 2u);
    EXPECT_EQ(run.boxes[1].text, "Could not create folder:\n" + under);
    EXPECT_EQ(run.path, "");
}

TEST(FolderChooser, ListsTheFoldersAndTheEditFollowsTheCurrentFolder)
{
    pvtest::TempDir dir("pv_folder");
    fs::create_directories(dir.at("b/inner"));
    fs::create_directory(dir.at("a"));
    pvtest::putFile(dir.at("file.cfg"), "x");
    CDialog::setShowHook([](CDialog& d) {
        dlg::Window& w = d.window();
        EXPECT_EQ(d.templateId(), CSelectFolderDialog::IDD_FOLDER);
        EXPECT_FALSE(w.control(CSelectFolderDialog::IDC_FILE_NAME)->visible());
        EXPECT_EQ(w.control(CSelectFolderDialog::IDC_FILE_NAME)->text(), "*..*");
        EXPECT_EQ(w.control(CSelectFolderDialog::IDC_FOLDER_LABEL)->text(), "Текущий каталог");
        EXPECT_EQ(w.title(), "Каталог отчётов");
        // Down to "b", Enter opens it; Down to "inner" and in; ".." goes back up.
        // The edit has the focus; Shift+Tab goes to the list, Tab back.
        EXPECT_EQ(w.focusId(), CSelectFolderDialog::IDC_FOLDER);
        w.keyDown(dlg::VK_TAB, true);
        // (Enter becomes the OK command, posted in turn: the commands are
        // posted here in its place, so they come in the order of the keys.)
        const auto enter = [&w] { w.post(dlg::WM_COMMAND, dlg::makeWParam(dlg::IDOK, dlg::BN_CLICKED), 0); };
        w.keyDown(dlg::VK_DOWN);
        w.keyDown(dlg::VK_DOWN);
        enter();
        w.keyDown(dlg::VK_DOWN);
        enter();
        enter();
        w.keyDown(dlg::VK_TAB);
        enter();
    });
    CSelectFolderDialog chooser(CSelectFolderDialog::MODE_FOLDER, dir.path + "/", 0, "");
    chooser.setTitle("Каталог отчётов");
    EXPECT_EQ(chooser.DoModal(), dlg::IDOK);
    CDialog::setShowHook(nullptr);
    EXPECT_EQ(chooser.GetPathName(), dir.at("b") + "/");
}

TEST(FolderChooser, AsksAndCreatesOnTheTerminal)
{
    pvtest::TempDir dir("pv_folder");
    pvtest::PtyPeer peer;
    ASSERT_TRUE(peer.ok());
    ::setenv("UI_TTY", peer.slavePath().c_str(), 1);
    pvtest::VtScreen screen;
    auto waitFor = [&](const std::string& text, bool shown = true) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while ((screen.find(text).first >= 0) != shown && std::chrono::steady_clock::now() < deadline)
            screen.feed(peer.readQuiet(50, 300));
        return (screen.find(text).first >= 0) == shown;
    };
    std::atomic<int> result{-1};
    std::string chosen;
    std::thread run([&] {
        CSelectFolderDialog chooser(CSelectFolderDialog::MODE_FOLDER, dir.path, 0, "");
        result = chooser.DoModal();
        chosen = chooser.GetPathName();
    });
    EXPECT_TRUE(waitFor("\xD0\xA2\xD0\xB5\xD0\xBA\xD1\x83\xD1\x89\xD0\xB8\xD0\xB9"));  // "Текущий" in UTF-8
    // The edit shows the current folder; typed text goes on from there. A
    // doubled separator is refused first, then the new folder is made.
    ASSERT_TRUE(peer.send("//x\r"));
    EXPECT_TRUE(waitFor("Invalid Folder"));
    ASSERT_TRUE(peer.send("\r"));
    EXPECT_TRUE(waitFor("Invalid Folder", false));  // the box is gone, the dialog drawn again
    ASSERT_TRUE(peer.send("\x7f\x7f\x7f/new/sub\r"));
    EXPECT_TRUE(waitFor("This path does not exist."));
    ASSERT_TRUE(peer.send("\r"));  // Yes
    run.join();
    ::unsetenv("UI_TTY");
    EXPECT_EQ(result.load(), dlg::IDOK);
    EXPECT_EQ(chosen, dir.at("new/sub") + "/");
    EXPECT_TRUE(fs::is_directory(dir.at("new/sub")));
}
