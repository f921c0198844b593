// Stand-in for the server program of the Castles driver: appends a line
// "<pid> <working directory>" to the file named by PV_CASTLES_SRV_LOG and
// keeps running (at most 30 s, or until it is asked to end).
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {
volatile std::sig_atomic_t g_stop = 0;
void onTerm(int) { g_stop = 1; }
} // namespace

int main() {
    std::signal(SIGTERM, onTerm);
    const char* log = std::getenv("PV_CASTLES_SRV_LOG");
    if (log != nullptr) {
        char cwd[4096] = {0};
        if (getcwd(cwd, sizeof cwd) == nullptr)
            cwd[0] = 0;
        if (FILE* f = std::fopen(log, "ab")) {
            std::fprintf(f, "%ld %s\n", static_cast<long>(getpid()), cwd);
            std::fclose(f);
        }
    }
    for (int i = 0; i < 3000 && g_stop == 0; ++i)
        usleep(10000);
    return 0;
}
