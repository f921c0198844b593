// The two plug-in modules as the payment library loads them: the export list,
// the lifecycle through the five entry points, the answers to the commands
// answered at once, and the loader of the framework driving each module.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "framework/ui/KScreenlet.h"
#include "framework/ui/UinExports.h"
#include "platform/pv_dl.h"
#include "testing/support/CaptureLogger.h"

namespace {

struct Edition {
    const char* module;
    const char* versionId;
    const char* versionText;
};

const Edition kEditions[] = {
    {"dialoglet", "2030409", "mirodlg Ver.2.3.4.9.a  (c)"},
    {"screenlet11", "16908289", "ui ver.1.2.0.1b gcc,ntm,std,rel"},
};

void PrintTo(const Edition& e, std::ostream* os) { *os << e.module; }

std::string modulePath(const Edition& e) { return std::string(PV_TEST_LIB_DIR) + "/" + e.module + ".so"; }

// The module's copy of the framework keeps its named-mutex tables to the end
// of the process; a module unloaded before the end loses them, which the leak
// check would report. The tests therefore keep each module loaded.
void* keepLoaded(const std::string& path)
{
    std::string error;
    void* lib = pv::libOpen(path, "", &error);
    if (!lib)
        ADD_FAILURE() << error;
    return lib;
}

// The five entry points of a loaded module.
struct Module {
    void* lib = nullptr;
    PFN_uinOpen open = nullptr;
    PFN_uinIsOpened isOpened = nullptr;
    PFN_uinClose close = nullptr;
    PFN_uinSend send = nullptr;
    PFN_uinReceive receive = nullptr;

    explicit Module(const std::string& path)
    {
        lib = keepLoaded(path);
        if (!lib)
            return;
        open = reinterpret_cast<PFN_uinOpen>(pv::libSymbol(lib, "uinOpen"));
        isOpened = reinterpret_cast<PFN_uinIsOpened>(pv::libSymbol(lib, "uinIsOpened"));
        close = reinterpret_cast<PFN_uinClose>(pv::libSymbol(lib, "uinClose"));
        send = reinterpret_cast<PFN_uinSend>(pv::libSymbol(lib, "uinSend"));
        receive = reinterpret_cast<PFN_uinReceive>(pv::libSymbol(lib, "uinReceive"));
    }
    bool ready() const { return open && isOpened && close && send && receive; }

    // One command and its answer ("<none>" when none came).
    std::string ask(const char* text, int32_t n = 0)
    {
        const int32_t id = send(text, n);
        if (id == 0)
            return "<not sent>";
        const char* answer = receive(id, 5000);
        return answer ? answer : "<none>";
    }
};

class DisplayModule : public ::testing::TestWithParam<Edition> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(std::filesystem::is_regular_file(modulePath(GetParam())))
            << "build the " << GetParam().module << " target first";
    }
};

}  // namespace

TEST_P(DisplayModule, ExportsExactlyTheFiveEntryPoints)
{
    const std::string cmd = "nm -D --defined-only '" + modulePath(GetParam()) + "'";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::set<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
        char addr[64], type[8], name[400];
        if (std::sscanf(line, "%63s %7s %399s", addr, type, name) == 3)
            names.insert(name);
    }
    EXPECT_EQ(pclose(p), 0);
    EXPECT_EQ(names, (std::set<std::string>{"uinClose", "uinIsOpened", "uinOpen", "uinReceive", "uinSend"}));
}

TEST_P(DisplayModule, Lifecycle)
{
    Module m(modulePath(GetParam()));
    ASSERT_TRUE(m.ready());
    EXPECT_EQ(m.send("SETPARAMS:MSG=a", 0), 0);
    EXPECT_EQ(m.receive(1, 100), nullptr);
    EXPECT_EQ(m.isOpened(), 0);
    EXPECT_EQ(m.close(), 0);

    ASSERT_EQ(m.open(1, 0), 1);
    EXPECT_EQ(m.open(1, 0), 0);  // the first dialog stays
    EXPECT_EQ(m.isOpened(), 1);
    const int32_t id = m.send("SETPARAMS:MSG=a", 0);
    EXPECT_GT(id, 0);
    const char* answer = m.receive(id, 5000);
    ASSERT_NE(answer, nullptr);
    EXPECT_STREQ(answer, "SETPARAMS:RET=OK");
    // The number of uinSend changes nothing.
    EXPECT_EQ(m.ask("GETVER_ID", 1000), m.ask("GETVER_ID", 0));
    const int32_t last = m.send("DLGHIDE:", 0);

    EXPECT_EQ(m.close(), 1);
    EXPECT_EQ(m.close(), 0);
    EXPECT_EQ(m.isOpened(), 0);
    EXPECT_EQ(m.send("SETPARAMS:", 0), 0);

    // A flag is true when it is not 0.
    ASSERT_EQ(m.open(0, 2), 1);
    EXPECT_EQ(m.send("SETPARAMS:MSG=b", 0), last + 1);  // ids continue
    EXPECT_EQ(m.close(), 1);
}

TEST_P(DisplayModule, AnswersTheCommandsAnsweredAtOnce)
{
    Module m(modulePath(GetParam()));
    ASSERT_TRUE(m.ready());
    ASSERT_EQ(m.open(1, 1), 1);
    const std::string id = GetParam().versionId;
    const struct {
        const char* request;
        std::string answer;
    } cases[] = {
        {"GETVER_ID", "GETVER_ID:RET=" + id},
        {"GETVER_ID:", "GETVER_ID:RET=" + id},
        {"GETVER_DSCR:", std::string("GETVER_DSCR:RET=") + GetParam().versionText},
        {"GETLASTERR:", "GETLASTERR:RET=0"},
        {"GETERRDSCR:", "GETERRDSCR:RET=The system cannot find the path specified. (0x3)"},
        {"DLGSHOW:ECRID=98", "DLGSHOW:RET=OK"},
        {"DLGHIDE:", "DLGHIDE:RET=OK"},
        {"SETPARAMS:MSG=a", "SETPARAMS:RET=OK"},
        {"SETPARAMS:MSG=a=b%TITLE=x", "SETPARAMS:RET=OK"},
        {"FOO:BAR=1", "NotDef:RET=This command not processed!"},
        {"", "NotDef:RET=This command not processed!"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(m.ask(c.request), c.answer) << c.request;
    // GETPARAMS waits for the operator; a SETPARAMS meanwhile is answered.
    const int32_t pending = m.send("GETPARAMS:INLINE=1,4,Code", 0);
    EXPECT_EQ(m.receive(pending, 200), nullptr);
    EXPECT_EQ(m.ask("SETPARAMS:MSG=b"), "SETPARAMS:RET=OK");
    EXPECT_EQ(m.send(nullptr, 0) > 0, true);
    EXPECT_EQ(m.close(), 1);
}

TEST_P(DisplayModule, DrivenByTheLoader)
{
    ASSERT_NE(keepLoaded(modulePath(GetParam())), nullptr);
    auto log = pvtest::makeCaptureLogger();
    basalt::ui::KScreenlet screen;
    ASSERT_TRUE(screen.uiOpen(true, false, log.get(), modulePath(GetParam()), ""));
    EXPECT_TRUE(screen.uiIsOpened());
    const int id = screen.uiSend("DLGSHOW:ECRID=98", 0);
    ASSERT_GT(id, 0);
    const char* answer = screen.uiReceive(id, 5000);
    ASSERT_NE(answer, nullptr);
    EXPECT_STREQ(answer, "DLGSHOW:RET=OK");
    EXPECT_TRUE(screen.uiClose());
}

// A program that ends with the dialog still open (no uinClose) ends cleanly:
// the dialog's objects that end after the module's debug output write nothing.
TEST_P(DisplayModule, ProgramThatEndsWithTheDialogOpen)
{
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string path = modulePath(GetParam());
    EXPECT_EXIT(
        {
            std::string error;
            void* lib = pv::libOpen(path, "", &error);
            auto open = lib ? reinterpret_cast<PFN_uinOpen>(pv::libSymbol(lib, "uinOpen")) : nullptr;
            if (!open || open(1, 0) != 1)
                std::_Exit(3);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

INSTANTIATE_TEST_SUITE_P(Editions, DisplayModule, ::testing::ValuesIn(kEditions),
                         [](const auto& info) { return std::string(info.param.module); });
