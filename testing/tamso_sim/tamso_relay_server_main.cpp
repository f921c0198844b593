// tamso_relay_server: the processing-server stand-in as a program. A TLS
// server on 127.0.0.1 that requires a client certificate from the given CA,
// answers every request with one scripted status and body and logs what it
// received.
#include "sim_tool.h"
#include "tamso_relay_server.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

const char* const kUsage =
    "usage: tamso_relay_server --cert FILE --key FILE --ca FILE [--port N]\n"
    "                          [--status N] [--body TEXT | --body-file FILE]\n"
    "                          [--log FILE] [--idle SECONDS]\n"
    "\n"
    "  --cert, --key   the server's certificate (chain) and key (PEM)\n"
    "  --ca FILE       CA certificates (PEM) that client certificates must chain to\n"
    "  --port N        port on 127.0.0.1 (default 0: any free port)\n"
    "  --status N      HTTP status of every answer (default 200)\n"
    "  --body TEXT     body of every answer (default {\"status\":\"approved\"})\n"
    "  --body-file F   the body read from a file\n"
    "  --log FILE      append one line per request received\n"
    "  --idle SECONDS  stop after so long without a request (default 0: never)\n"
    "\n"
    "Prints the port as its first line and runs until SIGINT or SIGTERM.\n";

}  // namespace

// Returns 2 for wrong usage, 1 when a file, the log or the server cannot be had, and 0 after
// --help or a normal stop.
int main(int argc, char** argv) {
  long port = 0, idle = 0, status = 200;
  std::string cert, key, ca, logPath, body = "{\"status\":\"approved\"}";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Moves i on to the option's argument, so the loop does not take that argument for an option:
    // "--port 8080" uses up two entries.
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) {
        fprintf(stderr, "tamso_relay_server: %s needs a value\n%s", name, kUsage);
        exit(2);
      }
      return argv[++i];
    };
    if (a == "--cert") {
      cert = value("--cert");
    } else if (a == "--key") {
      key = value("--key");
    } else if (a == "--ca") {
      ca = value("--ca");
    } else if (a == "--port") {
      if (!simtool::number(value("--port"), 0, 65535, &port)) {
        fprintf(stderr, "tamso_relay_server: bad port\n");
        return 2;
      }
    } else if (a == "--status") {
      if (!simtool::number(value("--status"), 100, 599, &status)) {
        fprintf(stderr, "tamso_relay_server: bad status\n");
        return 2;
      }
    } else if (a == "--body") {
      body = value("--body");
    } else if (a == "--body-file") {
      // Sets the same string as --body, so the later of the two on the command line wins.
      const char* path = value("--body-file");
      std::ifstream f(path, std::ios::binary);
      if (!f) {
        fprintf(stderr, "tamso_relay_server: cannot read %s\n", path);
        return 1;
      }
      std::stringstream ss;
      ss << f.rdbuf();
      body = ss.str();
    } else if (a == "--log") {
      logPath = value("--log");
    } else if (a == "--idle") {
      // The upper bound is 31536000, a year in seconds, which still fits the int passed to
      // waitForStop.
      if (!simtool::number(value("--idle"), 0, 86400 * 365, &idle)) {
        fprintf(stderr, "tamso_relay_server: bad idle limit\n");
        return 2;
      }
    } else if (a == "--help" || a == "-h") {
      fputs(kUsage, stdout);
      return 0;
    } else {
      fprintf(stderr, "tamso_relay_server: unknown option '%s'\n%s", a.c_str(), kUsage);
      return 2;
    }
  }
  if (cert.empty() || key.empty() || ca.empty()) {
    fprintf(stderr, "tamso_relay_server: --cert, --key and --ca are needed\n%s", kUsage);
    return 2;
  }

  // Comes before the server is made, because a new thread inherits the signal mask in force when
  // it is started.
  simtool::blockStopSignals();
  simtool::LineLog log;
  if (!logPath.empty() && !log.open(logPath)) {
    fprintf(stderr, "tamso_relay_server: cannot open the log %s\n", logPath.c_str());
    return 1;
  }
  try {
    tamsosim::RelayServer server(cert, key, ca, static_cast<int>(port));
    server.setAnswer(static_cast<int>(status), body);
    simtool::Activity activity;
    // Runs on the server's thread and refers to log, activity and status of this function, so they
    // have to live until that thread has made its last call.
    server.setOnRequest([&](const tamsosim::RelayRequest& rq) {
      activity.touch();
      // Relay bodies can carry card data: only their length is logged.
      log.line(rq.method + " " + rq.target + " client=" + rq.clientCn +
               " body=" + std::to_string(rq.body.size()) + " bytes -> " +
               std::to_string(status));
    });
    // Printed only after the answer and the callback are set, so a client that learns the port
    // from this line finds both in place.
    printf("%d\n", server.port());
    // Output to a pipe is buffered in full, so without the flush a parent process waiting for the
    // port would not see it while the server runs.
    fflush(stdout);
    log.line("listening on " + server.base());
    const char* why = simtool::waitForStop(activity, static_cast<int>(idle));
    log.line(std::string("stopping: ") + why + "; refused handshakes: " +
             std::to_string(server.refused()));
    // activity is declared after server and is destroyed before it. Joining the thread here makes
    // sure that no callback touches activity once it is gone; leaving this to the server's
    // destructor would be too late.
    server.stop();
  } catch (const std::exception& e) {
    fprintf(stderr, "tamso_relay_server: %s\n", e.what());
    return 1;
  }
  return 0;
}
