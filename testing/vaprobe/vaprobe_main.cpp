// vaprobe: one request through the payment library's exported functions.
//
// The probe loads the library (payvantor_tls.so, by default from the lib/
// directory beside its own bin/) with dlopen, as a cash-register program
// does; the library's start-up fills its driver slots, so an "ipp320"
// configuration runs the Ingenico driver. The probe calls only the exports:
// vaInitInstance(nullptr), vaAuthRequest, vaGetAuthReceipt, vaGetAuthResult,
// vaReleaseInstance. It prints the answer line, the receipt and the result
// parameters in UTF-8 and exits 0 only when the answer code is 0.
#include <dlfcn.h>
#include <iconv.h>
#include <limits.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "payvantor/include/payvantor.h"

namespace {

const char* const kUsage =
    "usage: vaprobe [--lib PATH] [--prot N] [--raw] [REQUEST LINE]\n"
    "\n"
    "  --lib PATH the payment library (default ../lib/payvantor_tls.so beside the probe)\n"
    "  --prot N   protocol id of the request line (default 15)\n"
    "  --raw      print the library's texts as they are (cp1251)\n"
    "  REQUEST    default \"1 1 10000 25\": cash register 1, purchase of 100.00, receipt 25\n"
    "\n"
    "The configuration is found as the library finds it: \"payvantor.cfg\" in the current\n"
    "directory, else $VESPRAHOME/res/payvantor.cfg. Exit status: 0 when the answer code\n"
    "is 0, 1 for any other answer, 2 when the library did not load or start.\n";

// cp1251 to UTF-8; the text unchanged when the conversion is not available.
std::string toUtf8(const char* text) {
    std::string in(text != nullptr ? text : "");
    iconv_t cd = iconv_open("UTF-8", "CP1251");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return in;
    std::string out(in.size() * 3 + 1, '\0');
    char* src = in.data();
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    const size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1))
        return in;
    out.resize(out.size() - dstLeft);
    return out;
}

// The library beside the probe: <dir>/../lib/payvantor_tls.so.
std::string defaultLibPath(const char* argv0) {
    char self[PATH_MAX + 1] = {};
    const ssize_t n = readlink("/proc/self/exe", self, PATH_MAX);
    std::string exe = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string(argv0 != nullptr ? argv0 : "");
    const size_t slash = exe.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string(".") : exe.substr(0, slash);
    return dir + "/../lib/payvantor_tls.so";
}

// The exports the probe calls.
struct Api {
    PFN_vaInitInstance init = nullptr;
    PFN_vaReleaseInstance release = nullptr;
    PFN_vaGetLastError lastError = nullptr;
    PFN_vaGetErrorDescription errorText = nullptr;
    PFN_vaAuthRequest auth = nullptr;
    PFN_vaGetAuthResult result = nullptr;
    PFN_vaGetAuthReceipt receipt = nullptr;
};

template <class Fn>
bool bind(void* lib, const char* name, Fn& out) {
    out = reinterpret_cast<Fn>(dlsym(lib, name));
    if (out == nullptr)
        std::fprintf(stderr, "vaprobe: the library lacks %s\n", name);
    return out != nullptr;
}

} // namespace

int main(int argc, char** argv) {
    int protId = 15;
    bool raw = false;
    std::string line = "1 1 10000 25";
    std::string libPath;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--lib" && i + 1 < argc) {
            libPath = argv[++i];
        } else if (a == "--prot" && i + 1 < argc) {
            protId = std::atoi(argv[++i]);
        } else if (a == "--raw") {
            raw = true;
        } else if (!a.empty() && a[0] == '-' && a.size() > 1 && !(a[1] >= '0' && a[1] <= '9')) {
            std::fputs(kUsage, stderr);
            return 2;
        } else {
            line = a;
        }
    }
    auto show = [raw](const char* text) { return raw ? std::string(text != nullptr ? text : "") : toUtf8(text); };

    if (libPath.empty())
        libPath = defaultLibPath(argv[0]);
    void* lib = dlopen(libPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
        const char* why = dlerror();
        std::fprintf(stderr, "vaprobe: cannot load %s: %s\n", libPath.c_str(), why != nullptr ? why : "?");
        return 2;
    }
    Api api;
    if (!bind(lib, "vaInitInstance", api.init) || !bind(lib, "vaReleaseInstance", api.release) ||
        !bind(lib, "vaGetLastError", api.lastError) || !bind(lib, "vaGetErrorDescription", api.errorText) ||
        !bind(lib, "vaAuthRequest", api.auth) || !bind(lib, "vaGetAuthResult", api.result) ||
        !bind(lib, "vaGetAuthReceipt", api.receipt)) {
        dlclose(lib);
        return 2;
    }

    const int32_t id = api.init(nullptr);
    if (id == 0) {
        const int32_t code = api.lastError(0);
        std::fprintf(stderr, "vaprobe: the library did not start (code %d): %s\n", code,
                     show(api.errorText(code)).c_str());
        dlclose(lib);
        return 2;
    }
    const char* got = api.auth(id, protId, line.c_str());
    const std::string answer = got != nullptr ? got : "";
    const char* rec = api.receipt(id);
    const std::string receipt = rec != nullptr ? rec : "";
    const char* res = api.result(id);
    const std::string result = res != nullptr ? res : "";
    std::printf("%s\n", show(answer.c_str()).c_str());
    std::printf("--- receipt ---\n%s\n", show(receipt.c_str()).c_str());
    std::printf("--- result ---\n%s\n", show(result.c_str()).c_str());
    std::fflush(stdout);
    api.release(id);
    dlclose(lib);
    // A call's hold hands its reference back on a thread of its own, so the
    // unload may end a moment after dlclose: the process ends once it has.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        void* still = dlopen(libPath.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (still == nullptr)
            break;
        dlclose(still);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return !answer.empty() && answer[0] == '0' && std::atoi(answer.c_str()) == 0 ? 0 : 1;
}
