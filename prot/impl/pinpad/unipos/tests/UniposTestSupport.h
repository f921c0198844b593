// Shared bits of the Unipos tests: the library logger replaced by a capture
// logger, hex fixtures and the field list of a message as (id, value) pairs.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "framework/config/AProperties.h"
#include "framework/logger/LogManager.h"
#include "prot/impl/ecr/EcrDataRequest.h"
#include "prot/impl/pinpad/unipos/KPrListUniFlds.h"
#include "prot/impl/pinpad/unipos/MsgUniObj.h"
#include "testing/sess_runtime/SessRuntimeDouble.h"
#include "testing/support/CaptureLogger.h"

namespace unitest {

using Fields = std::vector<std::pair<int, std::string>>;

// A capture logger as the library's default logger, so that the objects built
// afterwards write into it: the one an earlier test of the program registered
// (emptied at each test's start), else a new one.
inline basalt::base::GRefPtr<pvtest::CaptureLogger> installCaptureLogger() {
    return pvtest::captureDefaultLogger();
}

// "19 02 00" -> bytes.
inline std::string bytes(const std::string& hex) {
    std::string out;
    int nibble = -1;
    for (char c : hex) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else
            continue;
        if (nibble < 0) {
            nibble = v;
        } else {
            out += static_cast<char>((nibble << 4) | v);
            nibble = -1;
        }
    }
    return out;
}

inline std::string hex(const std::string& s) {
    return pvtest::hexOf(s);
}

inline std::string str(const basalt::base::GRefPtr<basalt::base::GCharBuffer>& b) {
    if (b.isNull() || b->getSize() <= 0)
        return std::string();
    return std::string(reinterpret_cast<const char*>(b->getData()), static_cast<size_t>(b->getSize()));
}

inline std::string valueOf(const prot::impl::pinpad::unipos::KPrUniFld& f) {
    return std::string(reinterpret_cast<const char*>(f.getBytes()), static_cast<size_t>(f.getLength()));
}

inline Fields fieldsOf(prot::impl::pinpad::unipos::KPrListUniFlds& list) {
    Fields out;
    for (auto f = list.getNextFld(true); f.id != -1; f = list.getNextFld(false))
        out.emplace_back(f.id, valueOf(f));
    return out;
}

inline Fields fieldsOf(prot::impl::pinpad::unipos::MsgUniObj& msg) {
    return fieldsOf(msg.getFields());
}

// A request of the operation with every value a builder can read.
inline basalt::base::GRefPtr<prot::impl::ecr::EcrDataRequest> fullRequest(int op) {
    basalt::base::GRefPtr<prot::impl::ecr::EcrDataRequest> r(new prot::impl::ecr::EcrDataRequest(300, 2));
    r->setReqType(op);
    r->setTrmId("T1");
    r->setAmount("10000");
    r->setOrigAmount("500");
    r->setEcAmount("300");
    r->setEcBasketID("B7");
    r->setCurrency("643");
    r->setReceiptId(7);
    r->setRrn("RRN1");
    r->setDtTmOrig("20261215093000");
    return r;
}

} // namespace unitest
