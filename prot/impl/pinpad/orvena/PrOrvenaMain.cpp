/*
 * Reads a sample file into memory and parses it as XML, keeping nothing but log lines.
 * execProtocol calls doOrvenaTest01, which catches its own exceptions, so a parse failure ends
 * there and the run carries on. execProtocol returns false on success and failure alike, so its
 * result does not tell them apart.
 */
#include "prot/impl/pinpad/orvena/PrOrvenaMain.h"

#include <fstream>
#include <iterator>
#include <vector>

#include <rapidxml/rapidxml.hpp>

#include "framework/logger/LogHelper.h"
#include "framework/logger/LogLevels.h"

namespace prot::impl::pinpad::orvena {

using basalt::logger::LogHelper;

namespace {
using namespace basalt::logger::levels;
} // namespace

PrOrvenaMain::PrOrvenaMain(int32_t protId) : APrOrvenaBase(protId) {}

PrOrvenaMain::~PrOrvenaMain() = default;

bool PrOrvenaMain::initInstance(prot::sess::ASessObj* sess) {
    return APrOrvenaBase::initInstance(sess);
}

bool PrOrvenaMain::execProtocol() {
    LogHelper scope(getLoggerPtr(), "PrOrvenaMain::execProtocol");
    try {
        doOrvenaTest01();
        prot::base::ProtSessBinding binding(this, getSess());
        scope.setError(-3);
    } catch (...) {
        scope.setError(-2);
        scope.trace(LOG_FATAL, "Unhandled exception!");
    }
    return false;
}

void PrOrvenaMain::doOrvenaTest01() {
    LogHelper scope(getLoggerPtr(), "PrOrvenaMain::doOrvenaTest01");
    try {
        // A missing file reads as nothing, which parses as an empty document.
        std::vector<char> text;
        {
            std::ifstream in(SAMPLE_FILE, std::ios::binary);
            if (in)
                text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        // rapidxml needs zero-terminated text and parses it in place, writing into this buffer.
        // The nodes point into it, so text must outlive doc.
        text.push_back('\0');
        // The terminator is left out of the count, so a missing file logs 0.
        scope.trace(LOG_INFO, "nSize=%d", static_cast<int>(text.size() - 1));
        rapidxml::xml_document<char> doc;
        doc.parse<0>(text.data());
        rapidxml::xml_node<char>* first = doc.first_node();
        (void)first;
        scope.setError(-3);
    } catch (...) {
        scope.setError(-2);
        scope.trace(LOG_FATAL, "Unhandled exception!");
    }
}

} // namespace prot::impl::pinpad::orvena
