// The KOLVA contract, checked against the built library and the stand-in library
// as callers load them (dlopen/dlsym); the library's export list; the stand-in's
// script and journal.
#include "tamsoecr.h"

#include "tamso_keys.h"
#include "testing/kolva_standin/kolva_standin_ctl.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

using tamsotest::TempDir;

std::string libPath(const std::string& name) {
  // PV_TEST_LIB_DIR has to expand to a string literal, as it is joined with "/" at compile time.
  std::string path = PV_TEST_LIB_DIR "/";
  path += name;
  return path;
}

// An export that a library lacks leaves its pointer null, which lets a test check for the absence
// itself.
struct Kolva {
  void* handle = nullptr;
  KOLVA_Init_t init = nullptr;
  KOLVA_InitEx_t initEx = nullptr;
  KOLVA_Proc_t proc = nullptr;
  KOLVA_ProcEx_t procEx = nullptr;
  KOLVA_GetRsp_t getRsp = nullptr;
  KOLVA_GetRspEx_t getRspEx = nullptr;
  KOLVA_Close_t close = nullptr;

  explicit Kolva(const std::string& path) {
    // RTLD_NOW makes an unresolved symbol fail here and not at some later call; RTLD_LOCAL keeps
    // the KOLVA names of one library from serving symbol lookups of another.
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return;
    init = reinterpret_cast<KOLVA_Init_t>(dlsym(handle, "KOLVA_Init"));
    initEx = reinterpret_cast<KOLVA_InitEx_t>(dlsym(handle, "KOLVA_InitEx"));
    proc = reinterpret_cast<KOLVA_Proc_t>(dlsym(handle, "KOLVA_Proc"));
    procEx = reinterpret_cast<KOLVA_ProcEx_t>(dlsym(handle, "KOLVA_ProcEx"));
    getRsp = reinterpret_cast<KOLVA_GetRsp_t>(dlsym(handle, "KOLVA_GetRsp"));
    getRspEx = reinterpret_cast<KOLVA_GetRspEx_t>(dlsym(handle, "KOLVA_GetRspEx"));
    close = reinterpret_cast<KOLVA_Close_t>(dlsym(handle, "KOLVA_Close"));
  }
  ~Kolva() {
    // Unloads only; it does not call KOLVA_Close, so a test that needs the log or the journal
    // entry calls close() first.
    if (handle) dlclose(handle);
  }
  bool complete() const {
    return handle && init && initEx && proc && procEx && getRsp && getRspEx && close;
  }
};

// Both libraries get what they read: settings and key files for the library,
// a script for the stand-in (unknown operations answer 1 in both).
class Contract : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    tamsotest::writeClientFiles(dir.path());
    tamsotest::writeFile(cfg(), "[Main]\nPathToTAMSOEcr=" + dir.path() +
                                    "\n[Terminal]\nType=TCP\nUrl=http://127.0.0.1:1\n");
    kolva_standin::writeScript(dir.path(), "proc=1\n");
  }
  std::string cfg() const { return dir.file("setup.txt"); }

  TempDir dir;
};

TEST_P(Contract, UnknownOperationAnswersOneWithBothLengthsOne) {
  Kolva k(libPath(GetParam()));
  ASSERT_TRUE(k.complete()) << dlerror();
  ASSERT_EQ(k.init(cfg().c_str(), 0, 0), 0);
  const char* request = "MessageID=AUT\nECRnumber=1\n";
  // The first length goes in as the size of the request and comes back as the size of the answer,
  // terminating zero included; 1 therefore means an empty text.
  int paramsLen = static_cast<int>(strlen(request)), receiptLen = 0;
  EXPECT_EQ(k.proc(request, &paramsLen, &receiptLen), 1);
  EXPECT_EQ(paramsLen, 1);
  EXPECT_EQ(receiptLen, 1);
  // Read twice because fetching an answer must not use it up; the 'x' fill shows that the zero was
  // written by the call.
  for (int i = 0; i < 2; ++i) {
    char params[2] = {'x', 'x'}, receipt[2] = {'x', 'x'};
    EXPECT_EQ(k.getRsp(params, receipt), 0);
    EXPECT_EQ(params[0], 0);
    EXPECT_EQ(receipt[0], 0);
  }
  EXPECT_EQ(k.close(), 0);
}

TEST_P(Contract, FailedInitAnswersOne) {
  Kolva k(libPath(GetParam()));
  ASSERT_TRUE(k.complete());
  unlink(cfg().c_str());
  kolva_standin::writeScript(dir.path(), "init=1\n");
  EXPECT_EQ(k.init(cfg().c_str(), 0, 0), 1);
  // Starts at 5 so that a 1 afterwards proves the failed call wrote the lengths; a caller may size
  // its buffers from them even then.
  int p = 5, r = 5;
  EXPECT_EQ(k.proc("MessageID=PUR\n", &p, &r), -1);
  EXPECT_EQ(p, 1);
  EXPECT_EQ(r, 1);
  k.close();
}

TEST_P(Contract, ProcBeforeInitFails) {
  Kolva k(libPath(GetParam()));
  ASSERT_TRUE(k.complete());
  int p = 0, r = 0;
  // No init came before, yet both lengths must still be set to 1.
  EXPECT_EQ(k.procEx(0, "MessageID=PUR\n", &p, &r), -1);
  EXPECT_EQ(p, 1);
  EXPECT_EQ(r, 1);
}

INSTANTIATE_TEST_SUITE_P(Libraries, Contract, ::testing::Values("tamsoecr.so", "kolva_standin.so"),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so the name
                           // is cut at its first dot: "tamsoecr.so" becomes "tamsoecr".
                           return std::string(info.param).substr(0, std::string(info.param).find('.'));
                         });

// Dynamic symbols defined by a shared object, as "nm -D --defined-only" lists them.
std::set<std::string> definedSymbols(const std::string& lib, const TempDir& dir) {
  std::string out = dir.file("nm.txt");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Descriptor 1 of the child is the file, so nm's standard output can be read back once it has
  // ended.
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> args = {"nm", "-D", "--defined-only", lib};
  // These pointers lead into the strings of args, which must stay unchanged until the spawn; the
  // null at the end is what posix_spawnp needs to find the end of the list.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "nm", &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  std::set<std::string> names;
  // An empty set equals none of the expected lists, so an nm that cannot be started fails the test
  // instead of passing it.
  if (rc != 0) return names;
  int status = 0;
  // The file is complete only after the child has ended, so the wait comes before the reading.
  waitpid(pid, &status, 0);
  std::istringstream in(tamsotest::readFile(out));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string addr, type, name;
    // A line such as "0000000000001130 T KOLVA_Init" yields its third word; a line with fewer than
    // three words is skipped.
    if (f >> addr >> type >> name) names.insert(name);
  }
  return names;
}

TEST(LibraryExports, OnlyKolvaAndLogFunctions) {
  TempDir dir;
  std::set<std::string> expected = {"KOLVA_Init",   "KOLVA_InitEx",   "KOLVA_Proc",
                                    "KOLVA_ProcEx", "KOLVA_GetRsp",   "KOLVA_GetRspEx",
                                    "KOLVA_Close",  "open_log",       "log_set_level",
                                    "close_log",    "outlog",         "out_pkt",
                                    "out_txt"};
  // Compared as whole sets: an extra export fails as much as a lost one, so a new public function
  // has to be added here too.
  EXPECT_EQ(definedSymbols(libPath("tamsoecr.so"), dir), expected);
  std::set<std::string> kolva(expected.begin(), expected.end());
  for (const char* n : {"open_log", "log_set_level", "close_log", "outlog", "out_pkt", "out_txt"})
    kolva.erase(n);
  EXPECT_EQ(definedSymbols(libPath("kolva_standin.so"), dir), kolva);
  kolva.erase("KOLVA_GetRsp");
  EXPECT_EQ(definedSymbols(libPath("kolva_standin_nogetrsp.so"), dir), kolva);
}

TEST(LibraryExports, SharedLogThroughTheLoadedLibrary) {
  TempDir dir;
  tamsotest::writeClientFiles(dir.path());
  std::string cfg = dir.file("setup.txt");
  tamsotest::writeFile(cfg, "[Main]\nPathToTAMSOEcr=" + dir.path() + "\n[Log]\nLogLevel=3\n");
  Kolva k(libPath("tamsoecr.so"));
  ASSERT_TRUE(k.complete());
  auto openLog = reinterpret_cast<open_log_t>(dlsym(k.handle, "open_log"));
  auto outLog = reinterpret_cast<outlog_t>(dlsym(k.handle, "outlog"));
  ASSERT_TRUE(openLog && outLog);
  // The add-in opens the log first; the library's lines follow into its files.
  std::string prefix = dir.file("addin_");
  openLog(prefix.c_str(), 4);
  outLog(4, "add-in line %d", 1);
  // Init lowers the shared threshold from the 4 given to open_log to the LogLevel=3 of the
  // settings, which is why the next level 4 line is dropped and the level 3 line kept.
  ASSERT_EQ(k.init(cfg.c_str(), 0, 0), 0);
  outLog(4, "hidden at level 3");
  outLog(3, "shown at level 3");
  k.close();
  outLog(0, "after close");
  std::string all;
  // No test clock is set here, so the log's name depends on the day; the files are found by
  // prefix.
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    std::string name = e.path().filename();
    EXPECT_NE(name.rfind("ovma_", 0), 0u) << name;  // no file of the library's own prefix
    if (name.rfind("addin_", 0) == 0) all += tamsotest::readFile(e.path());
  }
  EXPECT_NE(all.find("add-in line 1\r\n"), std::string::npos);
  EXPECT_NE(all.find("KOLVA_Init() rc=0\r\n"), std::string::npos);
  EXPECT_NE(all.find("shown at level 3\r\n"), std::string::npos);
  EXPECT_EQ(all.find("hidden at level 3"), std::string::npos);
  EXPECT_NE(all.find("KOLVA_Close() rc=0\r\n"), std::string::npos);
  EXPECT_EQ(all.find("after close"), std::string::npos);
}

class Standin : public ::testing::Test {
 protected:
  std::string cfg() const { return dir.file("setup.txt"); }
  TempDir dir;
};

TEST_F(Standin, ScriptedAnswerAndJournal) {
  kolva_standin::writeScript(dir.path(),
                             "proc=0,-1\nparams=Approve=Y\nparams=RRN=123\\tX\n"
                             "receipt=\\xC8\\xD2\\xCE\\xC3\nreceipt=line 2\n");
  Kolva k(libPath("kolva_standin.so"));
  ASSERT_TRUE(k.complete());
  ASSERT_EQ(k.init(cfg().c_str(), 0, 0), 0);
  std::string request("MessageID=PUR\nTransactionAmount=100\n\r\n");
  int p = static_cast<int>(request.size()), r = 0;
  ASSERT_EQ(k.proc(request.c_str(), &p, &r), 0);
  std::string params = "Approve=Y\nRRN=123\tX\n", receipt = "\xC8\xD2\xCE\xC3\nline 2";
  EXPECT_EQ(p, static_cast<int>(params.size()) + 1);
  EXPECT_EQ(r, static_cast<int>(receipt.size()) + 1);
  std::vector<char> pb(static_cast<size_t>(p)), rb(static_cast<size_t>(r));
  EXPECT_EQ(k.getRsp(pb.data(), rb.data()), 0);
  EXPECT_EQ(std::string(pb.data()), params);
  EXPECT_EQ(std::string(rb.data()), receipt);
  // The second call answers -1 (the last result repeats), with an empty answer.
  EXPECT_EQ(k.proc("MessageID=REF\n", &p, &r), -1);
  EXPECT_EQ(k.proc("MessageID=REF\n", &p, &r), -1);
  EXPECT_EQ(p, 1);
  k.close();

  auto calls = kolva_standin::readJournal(dir.path());
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[0].function, "KOLVA_Init");
  EXPECT_EQ(calls[0].argument, cfg());
  EXPECT_EQ(calls[1].function, "KOLVA_Proc");
  // The journal keeps both lengths as they were passed in: the request has 14 + 22 + 2 = 38 bytes,
  // so the text is "38 0".
  EXPECT_EQ(calls[1].argument, std::to_string(request.size()) + " 0");
  EXPECT_EQ(calls[1].request, request);
  EXPECT_EQ(calls[2].function, "KOLVA_GetRsp");
  EXPECT_EQ(calls[3].request, "MessageID=REF\n");
  EXPECT_EQ(calls[5].function, "KOLVA_Close");
}

TEST_F(Standin, ReportedLengthsBoundTheCopies) {
  kolva_standin::writeScript(dir.path(), "params=Approve=Y\nparams_len=4\nreceipt=abc\nreceipt_len=-3\n");
  Kolva k(libPath("kolva_standin.so"));
  ASSERT_TRUE(k.complete());
  ASSERT_EQ(k.initEx(cfg().c_str()), 0);
  int p = 0, r = 0;
  ASSERT_EQ(k.procEx(0, "MessageID=PUR\n", &p, &r), 0);
  EXPECT_EQ(p, 4);
  EXPECT_EQ(r, -3);
  // Seven marks and a zero. A params_len of 4 lets "App" and its zero through; a negative
  // receipt_len copies nothing, so all the marks stay.
  char pb[8] = "#######", rb[8] = "#######";
  EXPECT_EQ(k.getRspEx(0, pb, rb), 0);
  EXPECT_STREQ(pb, "App");
  EXPECT_STREQ(rb, "#######");
}

TEST_F(Standin, Variants) {
  {
    Kolva k(libPath("kolva_standin_nogetrsp.so"));
    ASSERT_NE(k.handle, nullptr);
    EXPECT_EQ(k.getRsp, nullptr);
    EXPECT_NE(k.getRspEx, nullptr);
    EXPECT_NE(k.close, nullptr);
  }
  Kolva k(libPath("kolva_standin_initfail.so"));
  ASSERT_TRUE(k.complete());
  EXPECT_EQ(k.init(cfg().c_str(), 0, 0), 1);
  kolva_standin::writeScript(dir.path(), "init=0\n");
  // The same loaded library now succeeds: the script written between the two calls overrides its
  // built-in failure.
  EXPECT_EQ(k.init(cfg().c_str(), 0, 0), 0);
}

}  // namespace
