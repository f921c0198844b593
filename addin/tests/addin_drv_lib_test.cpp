// Binding of the client library, run against the stand-in KOLVA library.
#include <gtest/gtest.h>
#include <unistd.h>

#include "addin/driver/LibControl.h"
#include "addin/driver/addin_log.h"
#include "addin_drv_fixture.h"

using drvtest::readFile;

namespace {

// Works on the process-wide CLibControl directly, without the driver class above it. Tests can
// share that instance because the base's TearDown unloads it after each one.
class AddinDrvLib : public drvtest::DrvTest {
 protected:
  void SetUp() override {
    // The log is process-wide too. Closing it first makes the new lines go to this test's tree and
    // not to a file opened earlier; level 4 is needed for the [L04] lines the tests look for.
    addin_close_log();
    addin_open_log((tree_.log() + "/TAMSOEcr.1C_").c_str(), 4);
  }
  // Init refuses to start without setup.txt, so tests that are not about that refusal write a
  // minimal one.
  void installWithSetup(const char* module = "kolva_standin.so") {
    tree_.installLibrary(module);
    drvtest::writeFile(tree_.lib() + "/setup.txt", "[Main]\n");
  }
  std::string log() const { return readFile(tree_.logFile()); }
  // Searches on from one position after each hit, so overlapping matches would count as well.
  static size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
  }
  CLibControl& lib = CLibControl::Instance();
};

}  // namespace

// SetPath has no result to check: a failed load shows in IsLoaded, in code 1 from both Init and
// DoOperation, and in the log.
TEST_F(AddinDrvLib, MissingLibraryLeavesNothingBound) {
  lib.SetPath(tree_.lib());
  EXPECT_FALSE(lib.IsLoaded());
  EXPECT_EQ(lib.Init(), 1);
  COutputControl out;
  EXPECT_EQ(lib.DoOperation(CInputControl::CreateJRN("0"), out), 1);
  const std::string l = log();
  EXPECT_NE(l.find("[L04] CLibControl::SetPath dlopen\r\n"), std::string::npos) << l;
  EXPECT_NE(l.find("[L01] CLibControl::SetPath library not found\r\n"), std::string::npos);
  EXPECT_NE(l.find("[L04] Error " + tree_.lib() + "/tamsoecr.so"), std::string::npos);
  EXPECT_NE(l.find("[L01] CLibControl::SetPath functions not found\r\n"), std::string::npos);
}

// A library that loads but lacks a needed function must not stay half bound: the path is empty
// again and Init answers 1, just as with no library. The two modules together leave four log
// lines.
TEST_F(AddinDrvLib, LibraryMissingAFunctionIsUnloaded) {
  for (const char* module : {"addin_kolva_noprocex.so", "kolva_standin_nogetrsp.so"}) {
    installWithSetup(module);
    lib.SetPath(tree_.lib());
    EXPECT_FALSE(lib.IsLoaded()) << module;
    EXPECT_EQ(lib.GetPath(), "") << module;
    EXPECT_EQ(lib.Init(), 1) << module;
  }
  EXPECT_EQ(count(log(), "[L01] CLibControl::SetPath functions not found\r\n"), 4u);
}

// Walks through Init's results in order: 2 without the settings file, 3 when KOLVA_Init fails, 0
// once it succeeds. The library's own code, 5 here, is only looked for in the log.
TEST_F(AddinDrvLib, InitNeedsTheSettingsFileAndASuccessfulKolvaInit) {
  tree_.installLibrary("kolva_standin.so");
  lib.SetPath(tree_.lib());
  ASSERT_TRUE(lib.IsLoaded());
  EXPECT_EQ(lib.GetPath(), tree_.lib() + "/");
  EXPECT_EQ(lib.Init(), 2);
  EXPECT_FALSE(lib.IsInitialised());
  EXPECT_NE(log().find("[L01] CLibControl::Init file 'setup.txt' not found in path\r\n"),
            std::string::npos);

  drvtest::writeFile(tree_.lib() + "/setup.txt", "[Main]\n");
  tree_.script("init=5\n");
  EXPECT_EQ(lib.Init(), 3);
  EXPECT_FALSE(lib.IsInitialised());
  EXPECT_NE(log().find("[L01] CLibControl::Init error KOLVA_Init - 5\r\n"), std::string::npos);

  tree_.script("init=0\n");
  EXPECT_EQ(lib.Init(), 0);
  EXPECT_EQ(lib.Init(), 0);
  auto calls = tree_.journal();
  // Four calls of Init leave two journal entries. The one without the file never reached the
  // library, and the one after the success found it already started.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].function, "KOLVA_Init");
  EXPECT_EQ(calls[1].argument, tree_.lib() + "/setup.txt");
}

TEST_F(AddinDrvLib, DoOperationSendsTheRequestAndStoresTheAnswer) {
  installWithSetup();
  tree_.script(
      "params=Approve=Y\nparams=TerminalID=T77\nparams=RRN=000111222333\n"
      "receipt=\\xD0\\x98\\xD0\\xA2\\xD0\\x9E\\xD0\\x93\\r\nreceipt=~cut\n");
  lib.SetPath(tree_.lib());
  ASSERT_EQ(lib.Init(), 0);
  COutputControl out;
  const CInputControl req = CInputControl::CreatePUR(150.5, "17");
  ASSERT_EQ(lib.DoOperation(req, out), 0);
  EXPECT_FALSE(out.IsNull());
  EXPECT_EQ(out.GetDeviceId(), "T77");
  EXPECT_EQ(out.GetRRN(), "000111222333");
  // Receipt "ИТОГ\r\n~cut": split at CR LF, the tilde line dropped, re-coded.
  EXPECT_EQ(drvtest::hex(out.GetSlip()), drvtest::hex("\xC8\xD2\xCE\xC3\n"));
  auto calls = tree_.journal();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1].function, "KOLVA_Proc");
  EXPECT_EQ(calls[1].argument, "0 0") << "lengths are preset to 0";
  EXPECT_EQ(calls[1].request, req.ToString());
  EXPECT_EQ(calls[2].function, "KOLVA_GetRsp");
  const std::string l = log();
  EXPECT_NE(l.find("[L01] CLibControl::DoOperation I\r\n"), std::string::npos);
  EXPECT_NE(l.find("[L01] Run KOLVA_Proc\r\n"), std::string::npos);
  EXPECT_NE(l.find("[L01] return 0\r\n"), std::string::npos);
}

// The script gives KOLVA_Proc two results in turn, -1 and then 0. The failure returns 2 and closes
// the library but keeps it loaded, so a new Init is enough to go on without another SetPath.
TEST_F(AddinDrvLib, ProcFailureClosesAndTheNextInitStartsAgain) {
  installWithSetup();
  tree_.script("proc=-1,0\nparams=Approve=Y\n");
  lib.SetPath(tree_.lib());
  ASSERT_EQ(lib.Init(), 0);
  COutputControl out;
  EXPECT_EQ(lib.DoOperation(CInputControl::CreateJRN("0"), out), 2);
  EXPECT_FALSE(lib.IsInitialised());
  EXPECT_TRUE(lib.IsLoaded());
  EXPECT_EQ(lib.DoOperation(CInputControl::CreateJRN("0"), out), 1);
  EXPECT_EQ(lib.Init(), 0);
  EXPECT_EQ(lib.DoOperation(CInputControl::CreateJRN("0"), out), 0);
  // The operation refused with 1 between the close and the second Init has no entry here: it never
  // reached the library.
  EXPECT_EQ(tree_.journalFunctions(),
            (std::vector<std::string>{"KOLVA_Init", "KOLVA_Proc", "KOLVA_Close", "KOLVA_Init",
                                      "KOLVA_Proc", "KOLVA_GetRsp"}));
}

// Result 0 alone does not mean there is an answer. When KOLVA_Proc returns 1, DoOperation still
// gives 0 and leaves the answer null, so a caller has to check IsNull too.
TEST_F(AddinDrvLib, UnknownMessageAnswerCarriesNoData) {
  installWithSetup();
  tree_.script("proc=1\n");
  lib.SetPath(tree_.lib());
  ASSERT_EQ(lib.Init(), 0);
  COutputControl out;
  EXPECT_EQ(lib.DoOperation(CInputControl::CreateSRV("1"), out), 0);
  EXPECT_TRUE(out.IsNull());
}

TEST_F(AddinDrvLib, GetRspFailureAndImplausibleLengthsGiveCode3) {
  struct Case {
    const char* script;
    bool getRspCalled;
  };
  // Lengths of zero or less and those above 1048576 are refused before KOLVA_GetRsp is called;
  // 1048577 is the first value too large. Only the first row gets as far as that call, and there
  // the call itself fails.
  const Case cases[] = {
      {"getrsp=-1\nparams=A=1\n", true}, {"params_len=0\n", false},
      {"params_len=-5\n", false},        {"receipt_len=0\n", false},
      {"params_len=1048577\n", false},   {"receipt_len=2000000000\n", false},
  };
  installWithSetup();
  lib.SetPath(tree_.lib());
  ASSERT_EQ(lib.Init(), 0);
  for (const Case& c : cases) {
    tree_.script(c.script);
    // Dropping the journal makes each count start afresh: one entry for KOLVA_Proc, and a second
    // only if KOLVA_GetRsp was called.
    std::remove(kolva_standin::journalPath(tree_.lib()).c_str());
    COutputControl out;
    EXPECT_EQ(lib.DoOperation(CInputControl::CreateJRN("0"), out), 3) << c.script;
    EXPECT_TRUE(out.IsNull());
    EXPECT_EQ(tree_.journal().size(), c.getRspCalled ? 2u : 1u) << c.script;
    // Unlike a failed KOLVA_Proc, code 3 leaves the library started, which lets all the rows run
    // on a single Init.
    EXPECT_TRUE(lib.IsInitialised());
  }
  // A reported length above the text is fine; the buffer is zero-filled.
  tree_.script("params=Approve=N\nparams_len=1048576\nreceipt_len=1\n");
  COutputControl out;
  EXPECT_EQ(lib.DoOperation(CInputControl::CreateJRN("0"), out), 0);
  EXPECT_EQ(out.GetApprove(), "N");
}

TEST_F(AddinDrvLib, InvalidRequestIsRefusedWithoutACall) {
  installWithSetup();
  lib.SetPath(tree_.lib());
  ASSERT_EQ(lib.Init(), 0);
  COutputControl out;
  // Code 2 is also what a failed KOLVA_Proc gives, but here the library stays started and the
  // journal shows no call. The requests are refused for a receipt number of 100 digits and an
  // amount of 3e7, which is 3,000,000,000 in hundredths.
  EXPECT_EQ(lib.DoOperation(CInputControl::CreatePUR(1, std::string(100, '1')), out), 2);
  EXPECT_EQ(lib.DoOperation(CInputControl::CreatePUR(3e7, "1"), out), 2);
  EXPECT_TRUE(lib.IsInitialised());
  EXPECT_EQ(tree_.journalFunctions(), (std::vector<std::string>{"KOLVA_Init"}));
}

TEST_F(AddinDrvLib, SameDirectoryLoadsOnceAndAnotherReloads) {
  installWithSetup();
  lib.SetPath(tree_.lib());
  ASSERT_EQ(lib.Init(), 0);
  // Both spellings name the directory already bound, so they must neither load the library again
  // nor close the started one.
  lib.SetPath(tree_.lib() + "/");
  lib.SetPath(tree_.lib() + "/./");
  EXPECT_TRUE(lib.IsInitialised());
  EXPECT_EQ(count(log(), "CLibControl::SetPath dlopen"), 1u);
  EXPECT_EQ(tree_.journalFunctions(), (std::vector<std::string>{"KOLVA_Init"}));

  // Another directory gives up the old library first: it is closed and unbound even though the new
  // place has nothing to load.
  lib.SetPath(tree_.root());  // no library there
  EXPECT_FALSE(lib.IsLoaded());
  EXPECT_EQ(tree_.journalFunctions(), (std::vector<std::string>{"KOLVA_Init", "KOLVA_Close"}));
  EXPECT_EQ(count(log(), "CLibControl::SetPath dlopen"), 2u);
}

TEST_F(AddinDrvLib, RelativeDirectoryIsMadeAbsolute) {
  installWithSetup();
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // The working directory is moved so that the bare name "TAMSOEcr" leads to the tree's library,
  // and is restored right after SetPath. Init then succeeds from elsewhere only because the stored
  // path is absolute.
  ASSERT_EQ(chdir(tree_.root().c_str()), 0);
  lib.SetPath("TAMSOEcr");
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_TRUE(lib.IsLoaded());
  EXPECT_EQ(lib.GetPath(), tree_.lib() + "/");
  EXPECT_EQ(lib.Init(), 0);
}

TEST_F(AddinDrvLib, CloseOnlyWhenStartedAndUnloadAlwaysCloses) {
  installWithSetup();
  lib.SetPath(tree_.lib());
  lib.Close();  // not started: no call
  ASSERT_EQ(lib.Init(), 0);
  lib.Close();
  lib.Close();
  EXPECT_FALSE(lib.IsInitialised());
  lib.UnloadDLL();  // loaded, already closed: KOLVA_Close once more
  EXPECT_FALSE(lib.IsLoaded());
  EXPECT_EQ(lib.GetPath(), "");
  // Two entries of KOLVA_Close for three calls of Close and one unload: the first from the Close
  // after Init, the second from UnloadDLL. This is read before TearDown, which unloads once more.
  EXPECT_EQ(tree_.journalFunctions(),
            (std::vector<std::string>{"KOLVA_Init", "KOLVA_Close", "KOLVA_Close"}));
  EXPECT_NE(log().find("[L04] CLibControl::UnloadDLL\r\n"), std::string::npos);
}
