// A register on a data directory that others share, for the record-file
// tests: pv_records_helper <dir> <out> <step>... runs an nlk session whose
// configuration (and so "trans.dat") is in <dir> and writes what it saw to
// <out>, a line a step, as it goes (a step is one argument, its words
// apart by blanks):
//   save <n>         stores an approved purchase of 100.00 with receipt
//                    number <n> ("saved <n>")
//   save <n> <how>   the same, the process doing <how> just before the
//                    record's write, its lock held: "stop" stops itself
//                    (SIGSTOP), "stoplimit" both, "limit" may write no byte past the file's
//                    end (a full disk for this process alone), "tornkill"
//                    writes the first half of its record and is killed
//   find <n>         a cancel's search by receipt number ("found <n>" or
//                    "missing <n>")
//   settle <rc> [<how>]  a settlement whose pin pad answered <rc>: its
//                    records collected ("settled <count> <total>"), then
//                    with "stop" the process stops itself, with "kill" it
//                    is killed; then its report and the end for the records
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "payvantor/sess/CmdSessIng.h"
#include "payvantor/sess/EmvSessBase.h"
#include "prot/base/ReceiptFields.h"
#include "testing/sess_runtime/SessRuntimeDouble.h"

using namespace prot::base;
using vantor::impl::emv::sess::EmvSessBase;

namespace {

std::string g_how;
std::string g_line;

void beforeWrite(const std::string& file) {
    if (g_how == "stop" || g_how == "stoplimit")
        ::raise(SIGSTOP);
    if (g_how == "limit" || g_how == "stoplimit") {
        struct stat st;
        struct rlimit limit;
        limit.rlim_cur = limit.rlim_max = ::stat(file.c_str(), &st) == 0 ? static_cast<rlim_t>(st.st_size) : 0;
        ::signal(SIGXFSZ, SIG_IGN);
        ::setrlimit(RLIMIT_FSIZE, &limit);
    } else if (g_how == "tornkill") {
        FILE* f = std::fopen(file.c_str(), "ab");
        if (f != nullptr) {
            std::fwrite(g_line.data(), 1, g_line.size() / 2, f);
            std::fclose(f);
        }
        ::raise(SIGKILL);
    }
}

void say(FILE* out, const std::string& text) {
    std::fprintf(out, "%s\n", text.c_str());
    std::fflush(out);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    FILE* out = std::fopen(argv[2], "w");
    if (out == nullptr)
        return 3;
    pvtest::SessRuntimeDouble rt;
    rt.setProperty("basalt.cfg.filename", (std::string(argv[1]) + "/payvantor.cfg").c_str());
    rt.setProperty("vantor.pinpad.type", "nlkbase");
    basalt::base::GRefPtr<EmvSessBase> s(new EmvSessBase(&rt));
    if (!s->initInstance())
        return 4;
    AReceipt* receipt = s->getSessReceipt();
    vantor::base::AVantorSess::setRecordTestHook(beforeWrite);
    for (int i = 3; i < argc; ++i) {
        std::istringstream words(argv[i]);
        std::string step, arg;
        words >> step >> arg >> g_how;
        if (step == "save") {
            receipt->clearReceipt(nullptr);
            receipt->setParam(F_REQID, "1");
            receipt->setParam(F_RESCODTBX, "0");
            receipt->setParam(F_AMOUNT, "10000");
            receipt->setParam(F_TOTAL, "10000");
            receipt->setParam(F_ECRRNMB, arg.c_str());
            g_line = receipt->getReceiptParams(nullptr) + "\r\n";
            s->saveStReceipt(receipt);
            say(out, "saved " + arg);
        } else if (step == "find") {
            const bool found = s->getStReceiptNew(F_ECRRNMB, arg.c_str()).get() != nullptr;
            say(out, (found ? "found " : "missing ") + arg);
        } else if (step == "settle") {
            receipt->clearReceipt(nullptr);
            vantor::impl::emv::sess::collectSettlement(s.get(), receipt, nullptr);
            say(out, "settled " + std::to_string(receipt->getSettlList().size()) + " " +
                         std::string(receipt->getParam(F_AMOUNT).c_str()));
            if (g_how == "stop")
                ::raise(SIGSTOP);
            else if (g_how == "kill")
                ::raise(SIGKILL);
            rt.setRtResultText(pvtest::SessRuntimeDouble::formatLine(std::atoi(arg.c_str()), nullptr).c_str());
            const bool reported = s->createStSettlReceiptImage();
            vantor::impl::emv::sess::clearRecordsOfApprovedSettlement(s.get(), nullptr, reported);
        } else {
            return 2;
        }
    }
    std::fclose(out);
    return 0;
}
