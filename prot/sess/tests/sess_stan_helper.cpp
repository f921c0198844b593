// Draws trace numbers from "stan.dat" in a directory and writes them, one a
// line, to a file as it draws them: sess_stan_helper <dir> <count> <out file>
// [<kill at> <draw>]. With <kill at> the process kills itself (SIGKILL) in
// its <draw>th draw (from 1), holding the counter's lock:
//   record  inside the write of its record: a piece of a record is in the
//           file, "17,12,2026-05:06:04[00";
//   roll    once the counter's new file is written aside, before it is
//           renamed over the counter.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "testing/sess_runtime/SessRuntimeDouble.h"

using prot::sess::ASessObj;

namespace {

ASessObj::TraceNmbStep g_killAt = ASessObj::TraceNmbStep::BeforeRecord;
int g_killDraw = 0;
int g_draw = 0;

void killInside(ASessObj::TraceNmbStep step) {
    if (step != g_killAt || g_draw != g_killDraw)
        return;
    if (step == ASessObj::TraceNmbStep::BeforeRecord) {
        static const char piece[] = "17,12,2026-05:06:04[00";
        const int fd = ::open(prot::sess::SESS_STAN_FILE, O_WRONLY | O_APPEND);
        if (fd < 0 || ::write(fd, piece, std::strlen(piece)) != static_cast<ssize_t>(std::strlen(piece)))
            std::_Exit(5);
    }
    ::raise(SIGKILL);
}

} // namespace

int main(int argc, char** argv) {
    if ((argc != 4 && argc != 6) || chdir(argv[1]) != 0)
        return 2;
    const int count = std::atoi(argv[2]);
    if (argc == 6) {
        const std::string at = argv[4];
        if (at != "record" && at != "roll")
            return 2;
        g_killAt = at == "record" ? ASessObj::TraceNmbStep::BeforeRecord : ASessObj::TraceNmbStep::RollAside;
        g_killDraw = std::atoi(argv[5]);
        ASessObj::setTraceNmbTestHook(killInside);
    }
    pvtest::SessRuntimeDouble rt;
    basalt::base::GRefPtr<pvtest::SessDouble> s(new pvtest::SessDouble(&rt));
    const int out = ::open(argv[3], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0)
        return 3;
    // Each number reaches the file as soon as it is drawn: one killed later
    // still shows every number it was handed.
    for (g_draw = 1; g_draw <= count; ++g_draw) {
        const std::string line = std::to_string(s->getSysTraceNmb()) + "\n";
        if (::write(out, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            return 4;
    }
    ::close(out);
    return 0;
}
