// A program that unloads a plug-in module with its dialog still open, or ends
// with it open: the module closes the dialog before its objects go, and
// nothing of it runs after it is unloaded, so the program ends cleanly.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "framework/ui/UinExports.h"
#include "platform/pv_dl.h"

namespace {

// Opens the dialog of the module, has it answer one command, then unloads
// the module (when asked) and ends the program; the exit code tells what
// went wrong first.
[[noreturn]] void endWithTheDialogOpen(const std::string& path, bool unload)
{
    std::string error;
    void* lib = pv::libOpen(path, "", &error);
    auto open = lib ? reinterpret_cast<PFN_uinOpen>(pv::libSymbol(lib, "uinOpen")) : nullptr;
    auto send = lib ? reinterpret_cast<PFN_uinSend>(pv::libSymbol(lib, "uinSend")) : nullptr;
    auto receive = lib ? reinterpret_cast<PFN_uinReceive>(pv::libSymbol(lib, "uinReceive")) : nullptr;
    if (!open || !send || !receive || open(1, 0) != 1)
        std::_Exit(3);
    // On a thread of its own: the answer text it was handed keeps the module
    // loaded while that thread lives.
    bool answered = false;
    std::thread([&] {
        const int32_t id = send("SETPARAMS:MSG=1", 0);
        const char* answer = id > 0 ? receive(id, 5000) : nullptr;
        answered = answer && std::string(answer) == "SETPARAMS:RET=OK";
    }).join();
    if (!answered)
        std::_Exit(4);
    if (unload) {
        if (!pv::libClose(lib))
            std::_Exit(5);
        if (void* still = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
            dlclose(still);
            std::_Exit(6);
        }
    }
    std::exit(0);
}

TEST(DisplayUnload, ProgramEndsCleanlyWithTheDialogOpen)
{
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const char* name : {"dialoglet", "screenlet11"}) {
        const std::string path = std::string(PV_TEST_LIB_DIR "/") + name + ".so";
        for (bool unload : {true, false}) {
            SCOPED_TRACE(std::string(name) + (unload ? ", unloaded first" : ", still loaded"));
            EXPECT_EXIT(endWithTheDialogOpen(path, unload), ::testing::ExitedWithCode(0), "");
        }
    }
    GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
