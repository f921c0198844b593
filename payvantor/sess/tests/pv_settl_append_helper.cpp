// The fault table's helper for the daily settlement file "sssMMDD.dat": each
// text appended as the session appends a settlement's receipt image (a line
// of its own, or bare), one session for each directory.
#include <map>
#include <memory>
#include <string>

#include "framework/logger/LogHelper.h"
#include "payvantor/sess/EmvSessBase.h"
#include "testing/sess_runtime/SessRuntimeDouble.h"
#include "testing/support/AppendFaultsHelper.h"

using vantor::impl::emv::sess::EmvSessBase;

namespace {

struct Register {
    pvtest::SessRuntimeDouble rt;
    basalt::base::GRefPtr<EmvSessBase> sess;
};

EmvSessBase* sessionOf(const std::string& row) {
    static std::map<std::string, std::unique_ptr<Register>> registers;
    std::unique_ptr<Register>& r = registers[row];
    if (!r) {
        r = std::make_unique<Register>();
        r->rt.setProperty("basalt.cfg.filename", (row + "/payvantor.cfg").c_str());
        r->rt.setProperty("vantor.pinpad.type", "nlkbase");
        r->sess = basalt::base::GRefPtr<EmvSessBase>(new EmvSessBase(&r->rt));
        r->sess->initInstance();
    }
    return r->sess.get();
}

} // namespace

int main(int argc, char** argv) {
    pvtest::Appender a;
    a.fileOf = [](const std::string& row) { return std::string(sessionOf(row)->getDbRepSettlFullFileName().c_str()); };
    a.append = [](const std::string& row, const std::string& text, bool bare) {
        EmvSessBase* s = sessionOf(row);
        basalt::logger::LogHelper lh(s->getLoggerPtr(), "settlement file");
        s->appendSettlFile(s->getDbRepSettlFullFileName(), bare ? text : text + "\r\n", lh, -2);
    };
    return pvtest::appendFaultsMain(argc, argv, a);
}
