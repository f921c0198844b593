// The display stub itself against the plug-in contract, called as a loader
// calls it; and the dynamic-loading layer it is loaded with.
#include <gtest/gtest.h>

#include <elf.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "framework/ui/UinExports.h"
#include "platform/pv_dl.h"
#include "platform/pv_fs.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string kLibDir = PV_TEST_LIB_DIR;

// The steady clock keeps these waits independent of changes to the system time. The cast cuts to
// whole milliseconds, so a wait of 149.9 ms reads as 149 and fails a check for at least 150.
long long msSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Owns one loaded library for the length of a test. The constructor resolves the entry points by
// name, and a missing one stays null, so tests check complete() or the single pointer before
// calling through it.
struct Stub {
    void* lib = nullptr;
    PFN_uinOpen open = nullptr;
    PFN_uinIsOpened isOpened = nullptr;
    PFN_uinClose close = nullptr;
    PFN_uinSend send = nullptr;
    PFN_uinReceive receive = nullptr;

    explicit Stub(const std::string& name = "display_stub.so") {
        std::string error;
        lib = pv::libOpen(name, kLibDir, &error);
        // A constructor cannot use ASSERT_NE, which returns from the function, so a failed load is
        // only recorded here. libSymbol answers null for a null handle, which leaves all five
        // pointers null and makes the destructor skip its calls.
        EXPECT_NE(lib, nullptr) << error;
        open = reinterpret_cast<PFN_uinOpen>(pv::libSymbol(lib, "uinOpen"));
        isOpened = reinterpret_cast<PFN_uinIsOpened>(pv::libSymbol(lib, "uinIsOpened"));
        close = reinterpret_cast<PFN_uinClose>(pv::libSymbol(lib, "uinClose"));
        send = reinterpret_cast<PFN_uinSend>(pv::libSymbol(lib, "uinSend"));
        receive = reinterpret_cast<PFN_uinReceive>(pv::libSymbol(lib, "uinReceive"));
    }
    ~Stub() {
        // A test that stops at a failed ASSERT may leave its dialog open. It has to be closed
        // before libClose, because the pointers lead into the library's code.
        if (isOpened && isOpened())
            close();
        pv::libClose(lib);
    }
    bool complete() const { return open && isOpened && close && send && receive; }
};

// Names of the functions a shared object defines in its dynamic symbol table.
std::set<std::string> exportedFunctions(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::set<std::string> names;
    // A file that cannot be opened reads as empty and ends here. The empty set then fails the
    // comparison with the expected names.
    if (file.size() < sizeof(Elf64_Ehdr))
        return names;
    Elf64_Ehdr eh;
    // Headers and symbols are copied out with memcpy because their offsets in the byte buffer need
    // not be aligned for the ELF structures.
    std::memcpy(&eh, file.data(), sizeof eh);
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64)
        return names;
    // Reads section header i. One that would reach past the end of the file comes back zeroed,
    // with type SHT_NULL, and the loop below passes over it.
    auto section = [&](size_t i) {
        Elf64_Shdr sh{};
        const size_t at = eh.e_shoff + i * eh.e_shentsize;
        if (at + sizeof sh <= file.size())
            std::memcpy(&sh, file.data() + at, sizeof sh);
        return sh;
    };
    for (size_t i = 0; i < eh.e_shnum; ++i) {
        const Elf64_Shdr sym = section(i);
        // The entry size is a divisor below, so a table that gives 0 must be skipped.
        if (sym.sh_type != SHT_DYNSYM || sym.sh_entsize == 0)
            continue;
        // For a symbol table, sh_link is the index of the string section that holds its names.
        const Elf64_Shdr str = section(sym.sh_link);
        for (size_t k = 0; k < sym.sh_size / sym.sh_entsize; ++k) {
            Elf64_Sym s;
            const size_t at = sym.sh_offset + k * sym.sh_entsize;
            if (at + sizeof s > file.size())
                break;
            std::memcpy(&s, file.data() + at, sizeof s);
            // Undefined entries are functions the library imports from elsewhere, so only those
            // with a section of their own count as exports.
            if (s.st_shndx == SHN_UNDEF || ELF64_ST_TYPE(s.st_info) != STT_FUNC)
                continue;
            if (ELF64_ST_BIND(s.st_info) == STB_LOCAL || str.sh_offset + s.st_name >= file.size())
                continue;
            names.insert(file.data() + str.sh_offset + s.st_name);
        }
    }
    return names;
}

}  // namespace

TEST(UiStub, ExportsExactlyTheFiveEntryPoints) {
    const std::set<std::string> five = {"uinOpen", "uinIsOpened", "uinClose", "uinSend", "uinReceive"};
    EXPECT_EQ(exportedFunctions(kLibDir + "/display_stub.so"), five);
    // The second library must differ from the first by this one name alone. Comparing whole sets
    // reports a surplus export as well as a missing one.
    std::set<std::string> four = five;
    four.erase("uinReceive");
    EXPECT_EQ(exportedFunctions(kLibDir + "/display_stub_norecv.so"), four);

    Stub full;
    EXPECT_TRUE(full.complete());
    Stub noRecv("display_stub_norecv.so");
    EXPECT_EQ(noRecv.receive, nullptr);
    EXPECT_NE(noRecv.send, nullptr);
}

TEST(UiStub, WithoutDialogEverythingAnswersZero) {
    Stub stub;
    ASSERT_TRUE(stub.complete());
    // No dialog was opened. 0 cannot be mistaken for a message id, since the ids handed out start
    // at 1.
    EXPECT_EQ(stub.send("DLGSHOW:", 1000), 0);
    EXPECT_EQ(stub.receive(1, 1000), nullptr);
    EXPECT_EQ(stub.isOpened(), 0);
    EXPECT_EQ(stub.close(), 0);
}

TEST(UiStub, OneDialogAtATimeAndIdsContinueAcrossReopen) {
    Stub stub;
    ASSERT_TRUE(stub.complete());
    EXPECT_EQ(stub.open(1, 0), 1);
    EXPECT_EQ(stub.open(1, 0), 0);  // the first dialog stays
    EXPECT_EQ(stub.isOpened(), 1);
    const int32_t first = stub.send("DLGSHOW:MSG=x", 1000);
    ASSERT_GE(first, 1);
    // The answer is the command name, ":RET=OK", then "%" and the parameters that were sent.
    // Without parameters the "%" is left out, and a command sent without a colon, such as
    // GETVER_ID below, still gets one in its answer.
    EXPECT_STREQ(stub.receive(first, 1000), "DLGSHOW:RET=OK%MSG=x");
    EXPECT_EQ(stub.close(), 1);
    EXPECT_EQ(stub.isOpened(), 0);
    EXPECT_EQ(stub.close(), 0);

    EXPECT_EQ(stub.open(0, 1), 1);
    // Closing does not reset the id counter: if the first dialog's message had id 1, this one has
    // id 2.
    EXPECT_EQ(stub.send("GETVER_ID", 0), first + 1);
    EXPECT_STREQ(stub.receive(first + 1, 1000), "GETVER_ID:RET=OK");
    EXPECT_EQ(stub.close(), 1);
}

TEST(UiStub, ReceiveWaitsOnlyWhenSomethingIsQueued) {
    Stub stub;
    ASSERT_EQ(stub.open(1, 0), 1);
    // Nothing queued: null at once, also with 0 (no limit).
    auto start = Clock::now();
    EXPECT_EQ(stub.receive(1, 20000), nullptr);
    EXPECT_EQ(stub.receive(1, 0), nullptr);
    // The bound lies well under the 20000 ms limit passed above, so a slow machine passes but a
    // stub that really waited does not. With 0 such a stub would never return.
    EXPECT_LT(msSince(start), 10000);

    // An answer is handed out once; a second take waits its full time.
    const int32_t id = stub.send("SETPARAMS:TMOUT=30000", 1000);
    const char* answer = stub.receive(id, 1000);
    ASSERT_NE(answer, nullptr);
    EXPECT_STREQ(answer, "SETPARAMS:RET=OK%TMOUT=30000");
    start = Clock::now();
    // A message has been sent in this dialog, so receive now waits out its limit, unlike the calls
    // at the start of the test, even though the answer is already taken.
    EXPECT_EQ(stub.receive(id, 150), nullptr);
    EXPECT_GE(msSince(start), 150);
    // The text stays readable until the next send.
    EXPECT_STREQ(answer, "SETPARAMS:RET=OK%TMOUT=30000");

    // An unknown id waits, then answers null.
    start = Clock::now();
    EXPECT_EQ(stub.receive(id + 100, 100), nullptr);
    EXPECT_GE(msSince(start), 100);
}

TEST(UiStub, SecondSendArgumentIsIgnored) {
    Stub stub;
    ASSERT_EQ(stub.open(1, 0), 1);
    std::vector<std::string> answers;
    for (int32_t n : {0, 1000, -5}) {
        const int32_t id = stub.send("DLGHIDE:", n);
        const char* text = stub.receive(id, 1000);
        // A std::string must not be built from a null pointer, so a missing answer is stored as a
        // marker that shows up in the failed comparison.
        answers.push_back(text ? text : "(null)");
    }
    EXPECT_EQ(answers, (std::vector<std::string>(3, "DLGHIDE:RET=OK")));
}

TEST(UiStub, NoAnswerSettingLetsReceiveTimeOut) {
    setenv("PV_DISPLAY_STUB_NO_ANSWER", "*", 1);
    Stub stub;
    ASSERT_EQ(stub.open(1, 0), 1);
    // Removing the variable while the dialog is open shows that the value was taken at open, and
    // keeps it from reaching the next dialog.
    unsetenv("PV_DISPLAY_STUB_NO_ANSWER");
    const int32_t id = stub.send("GETPARAMS:INLINE=1,4,PIN", 1000);
    // The message is still accepted and numbered; only its answer is held back.
    ASSERT_GE(id, 1);
    const auto start = Clock::now();
    EXPECT_EQ(stub.receive(id, 200), nullptr);
    const long long waited = msSince(start);
    EXPECT_GE(waited, 200);
    EXPECT_LT(waited, 2000);
    // The dialog must be closed first, since open answers 0 while another one is up.
    EXPECT_EQ(stub.close(), 1);

    // The setting is read at open: without it the next dialog answers.
    ASSERT_EQ(stub.open(1, 0), 1);
    const int32_t next = stub.send("GETPARAMS:INLINE=1,4,PIN", 1000);
    EXPECT_STREQ(stub.receive(next, 1000), "GETPARAMS:RET=OK%INLINE=1,4,PIN");
}

TEST(UiStub, IdAfterOneMillionIsOne) {
    // The setting gives the last id used, so the first message gets 999999. After 1000000 the
    // count returns to 1 and not to 0, which send uses for failure.
    setenv("PV_DISPLAY_STUB_LAST_ID", "999998", 1);
    Stub stub;
    ASSERT_EQ(stub.open(1, 0), 1);
    unsetenv("PV_DISPLAY_STUB_LAST_ID");
    std::vector<int32_t> ids;
    for (int i = 0; i < 3; ++i) {
        ids.push_back(stub.send("DLGSHOW:", 1000));
        EXPECT_STREQ(stub.receive(ids.back(), 1000), "DLGSHOW:RET=OK");
    }
    EXPECT_EQ(ids, (std::vector<int32_t>{999999, 1000000, 1}));
}

TEST(UiDynLoad, PathsAreAbsoluteOrTakenFromTheGivenDirectory) {
    EXPECT_EQ(pv::libraryPath("/opt/x/../lib/a.so"), "/opt/lib/a.so");
    EXPECT_EQ(pv::libraryPath("a.so", "/opt/plugins"), "/opt/plugins/a.so");
    // Backslashes count as separators, and the directory's trailing slash is not doubled.
    EXPECT_EQ(pv::libraryPath("sub\\a.so", "/opt/plugins/"), "/opt/plugins/sub/a.so");
    EXPECT_EQ(pv::libraryPath("/abs/a.so", "/opt/plugins"), "/abs/a.so");
    EXPECT_EQ(pv::libraryPath("a.so"), pv::currentDir() + "/a.so");
    // An empty name stays empty instead of turning into the directory itself.
    EXPECT_EQ(pv::libraryPath(""), "");

    // A bare name is never looked up on the search path: a system library
    // that dlopen would find by name is not found here.
    std::string error;
    // The directory does not exist, so this load could succeed only through a search by bare name.
    // The error has to carry the full path that was tried.
    EXPECT_EQ(pv::libOpen("libc.so.6", "/nonexistent-dir", &error), nullptr);
    EXPECT_NE(error.find("/nonexistent-dir/libc.so.6"), std::string::npos) << error;
    EXPECT_EQ(pv::libOpen(kLibDir, "", &error), nullptr);  // a directory
    EXPECT_EQ(pv::libOpen("", kLibDir, &error), nullptr);
    EXPECT_FALSE(pv::libClose(nullptr));
    EXPECT_EQ(pv::libSymbol(nullptr, "uinOpen"), nullptr);

    // The name climbs out of kLibDir and back into "lib", so this works only if the build keeps
    // the stub in a directory of that name.
    void* lib = pv::libOpen("../lib/display_stub.so", kLibDir, &error);
    ASSERT_NE(lib, nullptr) << error;
    EXPECT_NE(pv::libSymbol(lib, "uinSend"), nullptr);
    EXPECT_EQ(pv::libSymbol(lib, "uinMissing"), nullptr);
    EXPECT_TRUE(pv::libClose(lib));
}
