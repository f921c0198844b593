/*
 * Turns the pin-pad type named in a session's options into a protocol object bound to that
 * session. The type is looked up in a fixed table of creator functions, and the creator asks a
 * second table, keyed by protocol id, for the function that builds the driver. Those slots start
 * empty and must be filled through setDriverSlot before a driver can be made; until then creators
 * return a null reference. A created object is initialised with the session before it is handed
 * out, so callers have to test for null but need not initialise it.
 */
#include "prot/impl/pinpad/factory/PrPinpadFactory.h"

#include <atomic>
#include <cstring>

#include "framework/logger/LogHelper.h"
#include "framework/sys/IGSystem.h"
#include "prot/base/ProtOptTable.h"
#include "prot/base/ProtOptions.h"
#include "prot/sess/ASessObj.h"

namespace prot::impl::pinpad {

using basalt::logger::LogHelper;
using prot::base::AProtObj;
using String = basalt::base::string_new<char>;

namespace {

// The maker is atomic because the table is shared by the whole process: a slot can be set while
// another thread reads it.
struct SlotRow {
    int32_t protId;
    std::atomic<PrPinpadFactory::DriverMaker> maker;
};

// One slot per driver class; filled by the library's start-up routine.
SlotRow* slotTable(int* count) {
    // Being local to the function, the table is built on first use, so a slot can be filled even
    // from another file's static initialiser. The set of ids is fixed here; setDriverSlot cannot
    // add a row.
    static SlotRow rows[] = {
        {PrPinpadFactory::PROT_ID_IPP320, {nullptr}},      {PrPinpadFactory::PROT_ID_YARUS_P2100, {nullptr}},
        {PrPinpadFactory::PROT_ID_UNIPOS, {nullptr}},      {PrPinpadFactory::PROT_ID_NLK, {nullptr}},
        {PrPinpadFactory::PROT_ID_ORVENA_DLL, {nullptr}},  {PrPinpadFactory::PROT_ID_ORVENA_MAIN, {nullptr}},
        {PrPinpadFactory::PROT_ID_CASTLES, {nullptr}},
    };
    *count = static_cast<int>(sizeof rows / sizeof rows[0]);
    return rows;
}

SlotRow* findSlot(int32_t protId) {
    int count = 0;
    SlotRow* rows = slotTable(&count);
    for (int i = 0; i < count; ++i) {
        if (rows[i].protId == protId)
            return &rows[i];
    }
    return nullptr;
}

basalt::logger::ALogger* loggerOf(prot::sess::ASessObj* sess) {
    return sess != nullptr ? sess->getLoggerPtr() : nullptr;
}

// A missing system object counts as "no such file", so callers take their error path.
bool isRegularFile(const String& path) {
    basalt::sys::AGSystem* system = basalt::sys::getSystem();
    return system != nullptr && system->isFile(path.c_str());
}

// Pin-pad types in the order in which the runtime compares them.
struct TypeRow {
    const char* type;
    PrPinpadFactory::Creator creator;
};

// A null creator marks a type that is listed but has no driver here; callers get the same answer
// as for an unknown name.
const TypeRow kTypes[] = {
    {"hypercom", nullptr},
    {"verifone", nullptr},
    {"ipp320", &PrPinpadFactory::getProtIngNIpp320},
    {"castles", &PrPinpadFactory::getProtIngNIpp320},
    {"YarusP2100", &PrPinpadFactory::getProtYarusP2100},
    {"unipos", &PrPinpadFactory::getProtUniposMain},
    {"nlkbase", &PrPinpadFactory::getProtNlkMain},
    {"orvena", &PrPinpadFactory::getProtOrvena},
};

} // namespace

// Answers false for an id without a row and stores nothing. A later call for the same id replaces
// the maker, and a null maker empties the slot again.
bool PrPinpadFactory::setDriverSlot(int32_t protId, DriverMaker maker) {
    SlotRow* row = findSlot(protId);
    if (row == nullptr)
        return false;
    row->maker.store(maker);
    return true;
}

PrPinpadFactory::DriverMaker PrPinpadFactory::getDriverSlot(int32_t protId) {
    SlotRow* row = findSlot(protId);
    return row != nullptr ? row->maker.load() : nullptr;
}

PrPinpadFactory::ProtRef PrPinpadFactory::makeFromSlot(int32_t protId, prot::sess::ASessObj* sess) {
    // The slot is read once into a local, so the pointer that is tested is also the one called,
    // even if the slot changes in between.
    DriverMaker maker = getDriverSlot(protId);
    if (maker == nullptr) {
        if (basalt::logger::ALogger* log = loggerOf(sess))
            log->trace(6, "PrPinpadFactory:No driver for the protocol id %d!", static_cast<int>(protId));
        return ProtRef();
    }
    return maker(protId);
}

// Like its sibling creators, it leaves an empty slot as a null reference and calls initInstance
// only on a real object.
PrPinpadFactory::ProtRef PrPinpadFactory::getProtIngNIpp320(prot::sess::ASessObj* sess) {
    ProtRef prot = makeFromSlot(PROT_ID_IPP320, sess);
    if (!prot.isNull())
        prot->initInstance(sess);
    return prot;
}

PrPinpadFactory::ProtRef PrPinpadFactory::getProtYarusP2100(prot::sess::ASessObj* sess) {
    ProtRef prot = makeFromSlot(PROT_ID_YARUS_P2100, sess);
    if (!prot.isNull())
        prot->initInstance(sess);
    return prot;
}

PrPinpadFactory::ProtRef PrPinpadFactory::getProtUniposMain(prot::sess::ASessObj* sess) {
    ProtRef prot = makeFromSlot(PROT_ID_UNIPOS, sess);
    if (!prot.isNull())
        prot->initInstance(sess);
    return prot;
}

PrPinpadFactory::ProtRef PrPinpadFactory::getProtNlkMain(prot::sess::ASessObj* sess) {
    ProtRef prot = makeFromSlot(PROT_ID_NLK, sess);
    if (!prot.isNull())
        prot->initInstance(sess);
    return prot;
}

PrPinpadFactory::ProtRef PrPinpadFactory::getProtCastlesMain(prot::sess::ASessObj* sess) {
    ProtRef prot = makeFromSlot(PROT_ID_CASTLES, sess);
    if (!prot.isNull())
        prot->initInstance(sess);
    return prot;
}

// Picks one of two drivers by configuration. A DLL path that names an existing file selects the
// DLL driver; an undefined path (-4) or a missing file (-5) is reported and the main driver is
// used instead. A configuration fault therefore does not by itself stop a driver from being
// returned.
PrPinpadFactory::ProtRef PrPinpadFactory::getProtOrvena(prot::sess::ASessObj* sess) {
    LogHelper scope(loggerOf(sess), "PrPinpadFactory::getProtOrvena");
    ProtRef prot;
    try {
        prot::base::ProtOptions* options = sess != nullptr ? sess->getProtOptions() : nullptr;
        const String dll = options != nullptr ? options->m_sOrvenaPathDll : String();
        // Reports one configuration fault; the request's result takes it.
        auto report = [&](const String& text, int exitCode) {
            if (sess != nullptr)
                sess->sessErrHandler(ERR_GROUP, ERR_CODE, text.c_str());
            // The text goes in as an argument, not as the format, because it can contain a path
            // with percent signs.
            scope.trace(6, "%s", text.c_str());
            scope.setError(exitCode);
        };
        bool usable = false;
        if (dll.empty()) {
            report(String::format("Error! The parameter %s is not defined!", prot::base::OPT_PROT_PINPAD_ORVENA_DLL),
                   -4);
        } else if (!isRegularFile(dll)) {
            report(String::format("Error! The file %s does not exist!", dll.c_str()), -5);
        } else {
            usable = true;
        }
        if (usable) {
            prot = makeFromSlot(PROT_ID_ORVENA_DLL, sess);
            const String cfg = options != nullptr ? options->m_sOrvenaPathCfg : String();
            // Faults of the configuration file, -2 for undefined and -3 for missing, are only
            // reported. The DLL driver made above is kept and initialised all the same.
            if (cfg.empty()) {
                report(String::format("Error! The parameter %s is not defined!", prot::base::OPT_PROT_PINPAD_ORVENA_CFG),
                       -2);
            } else if (!isRegularFile(cfg)) {
                report(String::format("Error! The config file %s does not exist!", cfg.c_str()), -3);
            }
        } else {
            prot = makeFromSlot(PROT_ID_ORVENA_MAIN, sess);
        }
        if (!prot.isNull())
            prot->initInstance(sess);
    } catch (...) {
        // Exceptions end here and are turned into a log entry and error -1, so the caller only has
        // to deal with the returned reference.
        scope.trace(7, "Unhandled exception!");
        scope.setError(-1);
    }
    return prot;
}

PrPinpadFactory::Creator PrPinpadFactory::findCreator(const char* pinpadType) {
    if (pinpadType == nullptr)
        return nullptr;
    for (const TypeRow& row : kTypes) {
        // The comparison is exact and case-sensitive: "YarusP2100" matches, "yaruSP2100" does not.
        if (std::strcmp(row.type, pinpadType) == 0)
            return row.creator;
    }
    return nullptr;
}

PrPinpadFactory::ProtRef PrPinpadFactory::createByType(prot::sess::ASessObj* sess) {
    prot::base::ProtOptions* options = sess != nullptr ? sess->getProtOptions() : nullptr;
    // Without a session or its options there is no type to look up, and the answer is the same
    // null reference as for a type without a creator.
    if (options == nullptr)
        return ProtRef();
    Creator creator = findCreator(options->m_sPosType.c_str());
    return creator != nullptr ? creator(sess) : ProtRef();
}

} // namespace prot::impl::pinpad
