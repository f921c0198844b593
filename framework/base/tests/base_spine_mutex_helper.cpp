// Test helper: takes a named GMutex, reports the lock result on stdout, waits
// for one byte (or end of input) on stdin, then either releases the mutex and
// exits, or exits holding it; "unmapped" first gives up the mutex's mapping,
// as an ending process may, so that the system cannot mark it owner-dead.
//   base_spine_mutex_helper <name> release|abandon|unmapped
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/pv_named_mutex.h"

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
    if (std::strcmp(argv[2], "unmapped") == 0) {
        const std::string file = "/dev/shm" + pv::namedMutexShmName(argv[1]);
        std::ifstream maps("/proc/self/maps");
        std::string line;
        while (std::getline(maps, line)) {
            unsigned long from = 0, to = 0;
            if (line.find(file) != std::string::npos && std::sscanf(line.c_str(), "%lx-%lx", &from, &to) == 2)
                munmap(reinterpret_cast<void*>(from), to - from);
        }
        _exit(0);
    }
    m.unlock();
    return 0;
}
