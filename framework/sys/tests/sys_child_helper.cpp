// Child program for the process tests. Modes:
//   exit N                 ends with exit code N
//   args OUT a b ...       writes each further argument to OUT as "<len>:<text>\n"
//   sleep MS               sleeps MS milliseconds
//   term MARK MS           writes MARK.ready; on SIGTERM writes MARK and ends
//   stubborn READY MS      ignores SIGTERM, writes READY and sleeps MS
//   mutex NAME MS          holds a named GMutex of that name for MS milliseconds
//   env NAME OUT           writes the variable's value (or "<unset>") to OUT
//   fds OUT                writes the numbers of its open descriptors to OUT, one a line
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "framework/base/GMutex.h"

namespace {

const char* g_mark = nullptr;

void onTerm(int) {
    if (g_mark != nullptr) {
        FILE* f = fopen(g_mark, "w");
        if (f != nullptr)
            fclose(f);
    }
    _exit(7);
}

void touch(const std::string& path) {
    FILE* f = fopen(path.c_str(), "w");
    if (f != nullptr)
        fclose(f);
}

void sleepMs(long ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 100;
    const char* mode = argv[1];
    if (strcmp(mode, "exit") == 0 && argc >= 3)
        return atoi(argv[2]);
    if (strcmp(mode, "fds") == 0 && argc >= 3) {
        std::string list;
        DIR* d = opendir("/proc/self/fd");
        if (d == nullptr)
            return 102;
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] != '.' && atoi(e->d_name) != dirfd(d))
                list += std::string(e->d_name) + "\n";
        }
        closedir(d);
        FILE* f = fopen(argv[2], "wb");
        if (f == nullptr)
            return 101;
        fputs(list.c_str(), f);
        fclose(f);
        return 0;
    }
    if (strcmp(mode, "args") == 0 && argc >= 3) {
        FILE* f = fopen(argv[2], "wb");
        if (f == nullptr)
            return 101;
        for (int i = 3; i < argc; ++i)
            fprintf(f, "%zu:%s\n", strlen(argv[i]), argv[i]);
        fclose(f);
        return 0;
    }
    if (strcmp(mode, "sleep") == 0 && argc >= 3) {
        sleepMs(atol(argv[2]));
        return 0;
    }
    if (strcmp(mode, "term") == 0 && argc >= 4) {
        g_mark = argv[2];
        signal(SIGTERM, onTerm);
        touch(std::string(argv[2]) + ".ready");
        sleepMs(atol(argv[3]));
        return 0;
    }
    if (strcmp(mode, "stubborn") == 0 && argc >= 4) {
        signal(SIGTERM, SIG_IGN);
        touch(argv[2]);
        sleepMs(atol(argv[3]));
        return 0;
    }
    if (strcmp(mode, "mutex") == 0 && argc >= 4) {
        basalt::base::GMutex m(argv[2]);
        sleepMs(atol(argv[3]));
        return 0;
    }
    if (strcmp(mode, "env") == 0 && argc >= 4) {
        FILE* f = fopen(argv[3], "wb");
        if (f == nullptr)
            return 101;
        const char* v = getenv(argv[2]);
        fputs(v ? v : "<unset>", f);
        fclose(f);
        return 0;
    }
    return 102;
}
