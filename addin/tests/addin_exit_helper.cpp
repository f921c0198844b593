// A process that uses the add-in as a platform would and then ends with
// exit(0), without DestroyObject or KOLVA_Close: the add-in, the real client
// library and the terminal simulator in one process.
//   addin_exit_helper <add-in> <tamsoecr.so> <work dir> plain|pass
// "plain": Open and a purchase, then exit. "pass": scheme PCH with passes back
// to back; exits while the exchange thread waits for the terminal's answer.
#include "testing/addin_host/addin_host.h"

#include "tamso_keys.h"
#include "tamso_terminal_sim.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

// What the process holds when it ends (it never destroys them).
tamsosim::TerminalSim* g_sim = nullptr;
addinhost::AddIn* g_addin = nullptr;

namespace {

bool set(addinhost::AddIn& addin, const std::string& name, const std::string& value) {
  addinhost::Args a;
  a.wstr(name).wstr(value);
  auto r = addin.call("SetParameter", a);
  return r.returned && r.value.bVal;
}

int fail(const char* what) {
  fprintf(stderr, "addin_exit_helper: %s\n", what);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return fail("usage: <add-in> <tamsoecr.so> <work dir> plain|pass");
  const std::string mode = argv[4];
  const bool pass = mode == "pass";
  const std::string work = argv[3];
  const std::string lib = work + "/TAMSOEcr";
  std::filesystem::create_directories(lib);
  std::filesystem::copy_file(argv[2], lib + "/tamsoecr.so",
                             std::filesystem::copy_options::overwrite_existing);
  tamsotest::writeClientFiles(lib);

  // Lives until the process ends; its thread keeps serving meanwhile.
  auto* sim = g_sim = new tamsosim::TerminalSim();
  sim->dialogue().setXchgFields({{39, "str", "0"}, {10, "str", "4111111111111111"},
                                 {27, "str", "T0000001"}});

  auto* addin = g_addin = new addinhost::AddIn(argv[1]);
  if (!addin->loaded()) return fail(addin->error().c_str());
  if (!addin->start(u"C.UTF-8")) return fail("no component");
  const bool ok = set(*addin, "LogFileName", work) && set(*addin, "PathToTAMSOEcr", lib) &&
                  set(*addin, "Type", "TCP") && set(*addin, "Url", sim->url()) &&
                  set(*addin, "TimeoutConn", "2") && set(*addin, "TimeoutResp", "60") &&
                  set(*addin, "Scheme", pass ? "PCH" : "CPH") &&
                  set(*addin, "TimeoutExchange", "0") && set(*addin, "LogLevel", "3");
  if (!ok) return fail("SetParameter");

  addinhost::Args open;
  open.wstr("");
  if (!addin->call("Open", open).value.bVal) return fail("Open");
  addinhost::Args pay;
  pay.wstr("DEV").i4(1).wstr("").r8(10.0).wstr("").wstr("5").wstr("").wstr("").wstr("");
  if (!addin->call("PayByPaymentCard", pay).value.bVal) return fail("PayByPaymentCard");

  if (pass) {
    // The next pass's GETDATAEXCHANGE waits long for its answer.
    tamsosim::Action slow = tamsosim::errorAct(401);
    slow.delayMs = 30000;
    sim->dialogue().push("GETDATAEXCHANGE", slow);
    // Until that request is in its wait.
    if (!sim->dialogue().waitTaken("GETDATAEXCHANGE", 60000)) return fail("no exchange pass");
  }
  // The monotonic clock is the system's: the caller measures the exit with it.
  printf("exiting %lld\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                      std::chrono::steady_clock::now().time_since_epoch())
                                                      .count()));
  fflush(stdout);
  exit(0);
}
