// A register of its own for the Orvena turn tests, as a program:
//   <home> <receipt>
// runs one purchase of 10000 kopecks with VESPRAHOME at home and prints its
// answer line; exit 0 when approved, 41 when refused with 941, 1 for any
// other answer, 2 when the library does not start.
#include <dirent.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "payvantor/include/payvantor.h"

namespace {

// Threads of this process now.
int threadCount() {
    DIR* d = opendir("/proc/self/task");
    if (!d)
        return -1;
    int n = 0;
    while (const dirent* e = readdir(d))
        if (e->d_name[0] != '.')
            ++n;
    closedir(d);
    return n;
}

// The library's call thread ends by itself after the last call; its TLS state
// is freed as it ends, so the leak check at exit waits for it (5 s at most).
void waitForOneThread() {
    const timespec step{0, 5 * 1000 * 1000};
    for (int i = 0; i < 1000 && threadCount() > 1; ++i)
        nanosleep(&step, nullptr);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    setenv("VESPRAHOME", argv[1], 1);
    const int32_t id = vaInitInstance(nullptr);
    if (id <= 1)
        return 2;
    const std::string answer = vaAuthRequest(id, 15, (std::string("1 1 10000 ") + argv[2]).c_str());
    std::printf("%s\n", answer.c_str());
    vaReleaseInstance(id);
    waitForOneThread();
    if (answer.rfind("0 ", 0) == 0)
        return 0;
    return answer.rfind("941 ", 0) == 0 ? 41 : 1;
}
