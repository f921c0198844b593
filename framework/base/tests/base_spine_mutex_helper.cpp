// Test helper: takes a named GMutex, reports the lock result on stdout, waits
// for one byte (or end of input) on stdin, then either releases the mutex and
// exits, or exits holding it.
//   base_spine_mutex_helper <name> release|abandon
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "framework/base/GMutex.h"

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    basalt::base::GMutex m(argv[1]);
    uint32_t r;
    try {
        r = m.lock();
    } catch (...) {
        return 3;
    }
    std::printf("%u\n", r);
    std::fflush(stdout);
    char c;
    (void)!read(0, &c, 1);
    if (std::strcmp(argv[2], "abandon") == 0)
        _exit(0);  // ends while holding it
    m.unlock();
    return 0;
}
