// Draws trace numbers from "stan.dat" in a directory and writes them, one a
// line, to a file: sess_stan_helper <dir> <count> <out file>.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "testing/sess_runtime/SessRuntimeDouble.h"

int main(int argc, char** argv) {
    if (argc != 4 || chdir(argv[1]) != 0)
        return 2;
    const int count = std::atoi(argv[2]);
    pvtest::SessRuntimeDouble rt;
    basalt::base::GRefPtr<pvtest::SessDouble> s(new pvtest::SessDouble(&rt));
    FILE* out = std::fopen(argv[3], "wb");
    if (out == nullptr)
        return 3;
    for (int i = 0; i < count; ++i)
        std::fprintf(out, "%d\n", s->getSysTraceNmb());
    std::fclose(out);
    return 0;
}
