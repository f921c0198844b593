// vaprobe: one request through the payment library's exported functions.
//
// The library's code is linked in with the scripted pin-pad driver in the
// Ingenico slot (protocol id 212), so a "ipp320" configuration talks to the
// scripted pin pad (pinpad_sim). The probe calls only the exports:
// vaInitInstance(nullptr), vaAuthRequest, vaGetAuthReceipt, vaGetAuthResult,
// vaReleaseInstance. It prints the answer line, the receipt and the result
// parameters in UTF-8 and exits 0 only when the answer code is 0.
#include <iconv.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "payvantor/include/payvantor.h"
#include "prot/impl/pinpad/factory/PrPinpadFactory.h"
#include "testing/pinpad_script/PinpadScriptDriver.h"

namespace {

const char* const kUsage =
    "usage: vaprobe [--prot N] [--raw] [REQUEST LINE]\n"
    "\n"
    "  --prot N   protocol id of the request line (default 15)\n"
    "  --raw      print the library's texts as they are (cp1251)\n"
    "  REQUEST    default \"1 1 10000 25\": cash register 1, purchase of 100.00, receipt 25\n"
    "\n"
    "The configuration is found as the library finds it: \"payvantor.cfg\" in the current\n"
    "directory, else $VESPRAHOME/res/payvantor.cfg. Exit status: 0 when the answer code\n"
    "is 0, 1 for any other answer, 2 when the library did not start.\n";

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

} // namespace

int main(int argc, char** argv) {
    int protId = 15;
    bool raw = false;
    std::string line = "1 1 10000 25";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--prot" && i + 1 < argc) {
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

    prot::impl::pinpad::PrPinpadFactory::setDriverClass<pvtest::PinpadScriptDriver>(
        pvtest::PinpadScriptDriver::PROT_ID);

    const int32_t id = vaInitInstance(nullptr);
    if (id == 0) {
        std::fprintf(stderr, "vaprobe: the library did not start (code %d): %s\n", vaGetLastError(0),
                     show(vaGetErrorDescription(vaGetLastError(0))).c_str());
        return 2;
    }
    const std::string answer = vaAuthRequest(id, protId, line.c_str());
    const std::string receipt = vaGetAuthReceipt(id);
    const std::string result = vaGetAuthResult(id);
    std::printf("%s\n", show(answer.c_str()).c_str());
    std::printf("--- receipt ---\n%s\n", show(receipt.c_str()).c_str());
    std::printf("--- result ---\n%s\n", show(result.c_str()).c_str());
    std::fflush(stdout);
    vaReleaseInstance(id);
    return std::atoi(answer.c_str()) == 0 && !answer.empty() && answer[0] == '0' ? 0 : 1;
}
