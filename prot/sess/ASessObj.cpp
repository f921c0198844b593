#include "prot/sess/ASessObj.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "framework/base/GStringUtils.h"
#include "framework/base/GThread.h"
#include "framework/logger/LogHelper.h"
#include "framework/logger/LogManager.h"
#include "framework/sys/AFile.h"
#include "framework/sys/ASysPath.h"
#include "framework/sys/IGSystem.h"
#include "platform/pv_fs.h"
#include "platform/pv_named_mutex.h"
#include "prot/base/ProtOptTable.h"
#include "prot/base/ReceiptFields.h"

namespace prot::sess {

using basalt::base::GBaseObj;
using basalt::base::GMutex;
using basalt::base::GRefPtr;
using basalt::base::GStringUtils;
using basalt::base::GSynchAutoLock;
using basalt::logger::LogHelper;
using prot::base::AReceipt;
using String = ASessObj::String;

namespace {

constexpr StSessTmOutDescr kTmOuts[ASessObj::TM_OUT_COUNT] = {
    {enSessTmOutIdNotDef, "enSessTmOutIdNotDef", 0},
    {enSessTmOutSess, "enSessTmOutSess", 110000},
    {enSessTmOutPinPad, "enSessTmOutPinPad", 60000},
    {enSessTmOutHost, "enSessTmOutHost", 30000},
    {enSessTmOutTms, "enSessTmOutTms", 30000},
    {enSessTmOutSendToPp, "enSessTmOutSendToPp", 2000},
    {enSessTmOutRecByteFromPP, "enSessTmOutRecByteFromPP", 2000},
    {enSessTmOutMsg, "enSessTmOutMsg", 5000},
    {enSessTmOutByte, "enSessTmOutByte", 5000},
    {enSessTmStartSess, "enSessTmStartSess", 2000},
    {enSessTmOutIdMax, "enSessTmOutIdMax", 0},
};

std::atomic<int32_t>& liveCounter() {
    static std::atomic<int32_t> s_count{0};
    return s_count;
}

// Session ids: 0 names the main session and 1 is the failure answer of the
// library's start, so ids start at 2; they never repeat in a process.
int32_t nextSessId() {
    static std::atomic<int32_t> s_next{2};
    int32_t id = s_next.fetch_add(1);
    if (id < 2) {  // after 2^31 sessions: start again above the reserved ids
        s_next.store(3);
        id = 2;
    }
    return id;
}

String stripZeros(const String& text) {
    size_t i = 0;
    while (i < text.size() && text[i] == '0')
        ++i;
    return String(text.substr(i));
}

String stripLineEnd(const char* text, size_t len) {
    while (len > 0 && (text[len - 1] == '\n' || text[len - 1] == '\r'))
        --len;
    return String(text, len);
}

// The stored text of a parameter as setParamsFromText reads a line: the
// pieces between commas are parameters 15, 16 and on. False when the line
// does not reach the parameter (or the id is not one a line carries): the
// receipt then keeps what it was made with.
bool storedField(const char* line, size_t len, int32_t id, String& out) {
    if (id < prot::base::F_TID || id > prot::base::F_ECAMOUNT)
        return false;
    size_t pos = 0;
    for (int32_t cur = prot::base::F_TID; pos < len; ++cur) {
        const char* comma = static_cast<const char*>(std::memchr(line + pos, ',', len - pos));
        const size_t end = comma != nullptr ? static_cast<size_t>(comma - line) : len;
        if (cur == id) {
            out.assign(line + pos, end - pos);
            return true;
        }
        pos = comma != nullptr ? end + 1 : len;
    }
    return false;
}

} // namespace

String joinDbPath(const String& dir, const String& fileName) {
    if (dir.empty())
        return fileName;
    String full = dir;
    if (full.back() != '/' && full.back() != '\\')
        full += '/';
    for (char& c : full) {
        if (c == '\\')
            c = '/';
    }
    return full + fileName;
}

ASessObj::ASessObj() : ASessObj(static_cast<ISessRuntime*>(nullptr)) {}

ASessObj::ASessObj(ISessRuntime* runtime) : basalt::signals::AGSubjObs(nextSessId()) {
    m_pRtInst = runtime != nullptr ? runtime : getDefaultSessRuntime();
    initSess();
}

ASessObj::ASessObj(ASessObj* parent) : basalt::signals::AGSubjObs(nextSessId()) {
    m_pParent = parent;
    m_pRtInst = parent != nullptr ? parent->getRtInst() : getDefaultSessRuntime();
    initSess();
}

void ASessObj::initSess() {
    m_nSessId = getSubjectTag();
    m_sSessName = createSessName();
    m_pSessMutex = std::make_unique<GMutex>(m_sSessName.c_str(), GMutex::Scope::Process);
    m_bAsynchMode = false;
    m_bCancelRequest = false;
    m_bSessMark = false;
    m_nDlgEnabled = 0;
    m_pReceipt = nullptr;
    liveCounter().fetch_add(1);
    m_pLogger = basalt::logger::getLogger();
    m_pDataMap = basalt::utils::createMapStringToObj();
    if (basalt::sys::AGSystem* sys = basalt::sys::getSystem()) {
        m_pTimer = sys->createTimer();
        m_pStartTime = sys->createSystemTime();
    }
}

ASessObj::~ASessObj() {
    m_pTimer.reset();
    m_pStartTime.reset();
    m_pDataMap.reset();
    m_pLogger.reset();
    m_pSessMutex.reset();
    liveCounter().fetch_sub(1);
}

basalt::base::IGUnk* ASessObj::getInterface(const char* name) {
    if (name != nullptr && std::strcmp(name, INTERFACE_NAME) == 0)
        return static_cast<basalt::signals::IGSubject*>(this);
    return nullptr;
}

void ASessObj::update(basalt::signals::IGSubject*) {}

String ASessObj::createSessName() {
    return String::format("sess%06lX-%d", static_cast<unsigned long>(basalt::base::getCurrentThreadId()), 1);
}

int32_t ASessObj::getLiveCount() { return liveCounter().load(); }

basalt::base::GMutex* ASessObj::getDataLock() {
    static GMutex s_lock(DATA_LOCK_NAME, GMutex::Scope::Process);
    return &s_lock;
}

basalt::base::GMutex* ASessObj::getCounterLock() {
    static GMutex s_lock(DATA_LOCK_NAME);
    return &s_lock;
}

namespace {
// Made when the library loads: an object made later is destroyed earlier at
// process exit, before the exit handler that ends a still running request
// thread, and that thread still uses it.
[[maybe_unused]] basalt::base::GMutex* const g_dataLockAtLoad = ASessObj::getDataLock();
[[maybe_unused]] basalt::base::GMutex* const g_counterLockAtLoad = ASessObj::getCounterLock();
} // namespace

int ASessObj::getRtResultCode() const {
    return m_pRtInst != nullptr ? m_pRtInst->getRtResultCode() : -9999;
}

// ---- default slots

int ASessObj::sessErrHandler(int nErr, int nErrExt, const char* text) {
    try {
        if (m_pLogger.get() != nullptr)
            m_pLogger->trace(6, "ASessObj::sessErrHandler,nErr=%d,nErrExt=%d", nErr, nErrExt);
        if (m_pRtInst == nullptr)
            return nErrExt;
        return m_pRtInst->runtimeErrorHandler(nErrExt, text, false);
    } catch (...) {
        if (m_pLogger.get() != nullptr)
            m_pLogger->trace(7, "ASessObj::sessErrHandler,Unhandled exception!");
        return nErrExt;
    }
}

int ASessObj::sessErrHook(int, int, int) { return 0; }
void ASessObj::sessTextHook(const char*, const char*) {}
GRefPtr<AReceipt> ASessObj::createSessReceipt() { return GRefPtr<AReceipt>(); }
bool ASessObj::isUnLimitedOper(int) { return true; }
bool ASessObj::sessUiOpen(bool, bool) { return false; }
bool ASessObj::sessUiIsOpened() { return false; }
bool ASessObj::sessUiClose() { return false; }
bool ASessObj::sessUiShow(bool) { return false; }
bool ASessObj::sessUiIsShow() { return false; }
void ASessObj::sessUiShowState(String&, int) {}
int ASessObj::sessUiIsGetDlgRetCode() { return 0; }
int ASessObj::sessUiMenu(String, int) { return -1; }
int ASessObj::sessUiYesNo(String, int) { return -1; }
bool ASessObj::sessUiShowCancelButton() { return false; }
bool ASessObj::sessUiHideCancelButton() { return false; }
bool ASessObj::sessUiIsCancelPressed() { return false; }
void ASessObj::acceptEvent(prot::base::APrEvent*) {}
bool ASessObj::clearAuthResult() { return false; }
bool ASessObj::setAuthResult() { return false; }
bool ASessObj::getSessMark() { return m_bSessMark.load(); }
int ASessObj::validateTelNmb(const String&) { return -1; }

// ---- receipt, options, status text

void ASessObj::setSessReceipt(AReceipt* receipt) {
    putSessData(SESS_KEY_RECEIPT, GRefPtr<GBaseObj>(receipt));
    m_pReceipt = receipt;
}

prot::base::ProtOptions* ASessObj::getProtOptions() {
    GRefPtr<GBaseObj> obj = getSessData(SESS_KEY_OPTIONS);
    return dynamic_cast<prot::base::ProtOptions*>(obj.get());
}

void ASessObj::setSessStateMsg(const char* text) {
    GSynchAutoLock lock(m_pSessMutex.get());
    m_sStateMsg = text != nullptr ? text : "";
}

String ASessObj::getSessStateMsg() {
    GSynchAutoLock lock(m_pSessMutex.get());
    return m_sStateMsg;
}

// ---- time-outs

void ASessObj::setTmOut(int32_t id, int64_t ms) { m_tmOuts[id] = ms; }

int64_t ASessObj::getTmOut(int32_t id, int64_t defaultMs) const {
    auto it = m_tmOuts.find(id);
    if (it == m_tmOuts.end() || it->second == 0)
        return defaultMs;
    return it->second;
}

const StSessTmOutDescr* ASessObj::findTmOutDescr(int32_t id) {
    for (const StSessTmOutDescr& row : kTmOuts) {
        if (row.nId == id)
            return &row;
    }
    return nullptr;
}

GRefPtr<basalt::sys::ASystemTime> ASessObj::startSessTimer(uint32_t ms) {
    if (ms != 0) {
        if (m_pLogger.get() != nullptr)
            m_pLogger->trace(4, "Start new sess timeout = %d", static_cast<int>(ms));
        if (m_pStartTime.get() != nullptr)
            m_pStartTime->setNow();
        if (m_pTimer.get() != nullptr)
            m_pTimer->start(ms);
    }
    return m_pStartTime;
}

uint32_t ASessObj::getSessTmLeft() {
    return m_pTimer.get() != nullptr ? m_pTimer->getTimeLeft() : 0;
}

uint32_t ASessObj::getSessTmElapsed() {
    return m_pTimer.get() != nullptr ? m_pTimer->getElapsed() : 0;
}

void ASessObj::stopSessTimer() {
    if (m_pTimer.get() != nullptr)
        m_pTimer->stop();
}

// ---- data map

GRefPtr<GBaseObj> ASessObj::putSessData(const char* name, const GRefPtr<GBaseObj>& object) {
    GRefPtr<GBaseObj> old;
    if (name == nullptr || m_pDataMap.get() == nullptr)
        return old;
    GSynchAutoLock lock(getDataLock());
    m_pDataMap->put(old, name, object);
    return old;
}

GRefPtr<GBaseObj> ASessObj::getSessData(const char* name) {
    GRefPtr<GBaseObj> found;
    if (name == nullptr || m_pDataMap.get() == nullptr)
        return found;
    GSynchAutoLock lock(getDataLock());
    m_pDataMap->get(found, name);
    return found;
}

// ---- transaction records

String ASessObj::getStRecFullFileName() {
    LogHelper lh(m_pLogger.get(), "ASessObj::getStRecFullFileName");
    String dir;
    String name = "trans.dat";
    if (prot::base::ProtOptions* opts = getProtOptions()) {
        dir = opts->m_sDbDsn;
        name = opts->m_sFlNameTrStorage;
    }
    const String full = joinDbPath(dir, name);
    lh.trace(4, "Trans File Name=%s!", full.c_str());
    return full;
}

bool ASessObj::readStRecLines(std::vector<String>& lines) {
    const String file = getStRecFullFileName();
    FILE* f = pv::openOwnFile(file, "rb");
    if (f == nullptr)
        return false;
    char buf[REC_LINE_BUFFER];
    while (std::fgets(buf, sizeof buf, f) != nullptr) {
        // One line feed, then one carriage return: a line "x\r\r\n" keeps
        // its first carriage return.
        size_t len = std::strlen(buf);
        if (len > 0 && buf[len - 1] == '\n')
            --len;
        if (len > 0 && buf[len - 1] == '\r')
            --len;
        lines.push_back(String(buf, len));
    }
    std::fclose(f);
    return true;
}

GRefPtr<AReceipt> ASessObj::parseStRecLine(const String& line) {
    GRefPtr<AReceipt> rec = createSessReceipt();
    if (rec.get() == nullptr || !rec->setParamsFromText(line.c_str()))
        return GRefPtr<AReceipt>();
    return rec;
}

GRefPtr<AReceipt> ASessObj::getStReceiptNew(int32_t paramId, const char* value) {
    LogHelper lh(m_pLogger.get(), "ASessObj::getStReceiptNew");
    try {
        const String file = getStRecFullFileName();
        FILE* f = pv::openOwnFile(file, "rb");
        if (f == nullptr)
            return GRefPtr<AReceipt>();
        const String wanted = stripZeros(String(value != nullptr ? value : ""));
        char buf[REC_LINE_BUFFER];
        String field;
        while (std::fgets(buf, sizeof buf, f) != nullptr) {
            const String line = stripLineEnd(buf, std::strlen(buf));
            // A line whose stored text of the parameter differs needs no
            // receipt; the receipt made for a candidate has the last word.
            if (storedField(line.data(), line.size(), paramId, field) &&
                (field.empty() || stripZeros(field) != wanted))
                continue;
            GRefPtr<AReceipt> rec = parseStRecLine(line);
            if (rec.get() == nullptr)
                continue;
            const String param = rec->getParam(paramId);
            if (param.empty())
                continue;
            if (stripZeros(param) == wanted) {
                const char* pname = AReceipt::getParamName(paramId);
                lh.trace(4, "--------------------->The parameter %s=%s was found!", pname ? pname : "",
                         param.c_str());
                std::fclose(f);
                return rec;
            }
        }
        lh.trace(3, "Record not finded!");
        std::fclose(f);
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
    }
    return GRefPtr<AReceipt>();
}

GRefPtr<AReceipt> ASessObj::getStRecptToTechVoid(int32_t operation, const char* ecrRecId, const char* amount) {
    LogHelper lh(m_pLogger.get(), "ASessObj::getStRecptToTechVoid");
    try {
        const String recId(ecrRecId != nullptr ? ecrRecId : "");
        const String amt(amount != nullptr ? amount : "");
        lh.trace(4, "Ищем последнюю успешную операцию:sEcrRecId=%s,sAmount=%s!", recId.c_str(), amt.c_str());
        std::vector<String> lines;
        if (!readStRecLines(lines))
            return GRefPtr<AReceipt>();
        for (size_t i = 0; i < lines.size(); ++i)
            lh.trace(2, "[%03d]=>%s!", static_cast<int>(i), lines[i].c_str());
        lh.trace(2, "%s", String(31, '+').c_str());
        const int wantRec = String::toInt(recId);
        const int wantAmount = String::toInt(amt);
        for (size_t i = lines.size(); i-- > 0;) {
            lh.trace(2, "[%03d]=>%s!", static_cast<int>(i), lines[i].c_str());
            GRefPtr<AReceipt> rec = parseStRecLine(lines[i]);
            if (rec.get() == nullptr)
                continue;
            if (String::toInt(rec->getParam(prot::base::F_REQID)) == operation &&
                String::toInt(rec->getParam(prot::base::F_RESCOD)) == 0 &&
                String::toInt(rec->getParam(prot::base::F_ECRRNMB)) == wantRec &&
                String::toInt(rec->getParam(prot::base::F_AMOUNT)) == wantAmount) {
                rec->traceReceipt(m_pLogger.get());
                return rec;
            }
        }
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
    }
    return GRefPtr<AReceipt>();
}

// ---- system trace number

int ASessObj::getSysTraceNmb() {
    LogHelper lh(m_pLogger.get(), "ASessObj::getSysTraceNmb");
    GMutex* counterLock = getCounterLock();
    GSynchAutoLock lock(counterLock);
    // The counter file is shared by every process of the user: without the
    // lock that keeps the others out, no number is handed out.
    if (!counterLock->isShared()) {
        for (const std::string& text : pv::namedMutexTakeReports())
            lh.trace(6, "%s", text.c_str());
        lh.trace(6, "The counter file %s cannot be kept from other processes: not used!", SESS_STAN_FILE);
        return 0;
    }
    FILE* f = nullptr;
    try {
        f = pv::openOwnFile(SESS_STAN_FILE, "a+b");
        if (f == nullptr) {
            if (const char* why = pv::ownFileRefusal(errno))
                lh.trace(6, "The counter file %s is %s: not used!", SESS_STAN_FILE, why);
            return 0;
        }
        std::time_t now = std::time(nullptr);
        std::tm tmNow{};
        localtime_r(&now, &tmNow);
        const int day = tmNow.tm_mday, month = tmNow.tm_mon + 1, year = tmNow.tm_year + 1900;
        const int hour = tmNow.tm_hour, minute = tmNow.tm_min, second = tmNow.tm_sec;
        const char* fmt = "%02d,%02d,%04d-%02d:%02d:%02d[%09d]\n";
        const long recLen = static_cast<long>(
            String::format(fmt, day, month, year, hour, minute, second, 0).size());

        std::fseek(f, 0, SEEK_END);
        const long size = std::ftell(f);
        int next = 1;
        if (size >= recLen) {
            std::vector<char> line(static_cast<size_t>(recLen) + 1, '\0');
            std::fseek(f, -recLen, SEEK_END);
            if (std::fgets(line.data(), static_cast<int>(recLen), f) != nullptr &&
                static_cast<long>(std::strlen(line.data())) >= recLen - 1) {
                int d, mo, y, h, mi, s, n = 0;
                if (std::sscanf(line.data(), "%02d,%02d,%04d-%02d:%02d:%02d[%09d]", &d, &mo, &y, &h, &mi, &s,
                                &n) == 7)
                    next = n + 1;
                if (size > recLen * SESS_STAN_MAX_RECORDS) {
                    std::fclose(f);
                    f = nullptr;
                    std::remove(SESS_STAN_FILE);
                    f = pv::openOwnFile(SESS_STAN_FILE, "a+b");
                    if (f == nullptr)
                        return 0;
                    if (next > 999999)
                        next = 1;
                }
            }
        }
        if (next <= 0)
            next = 1;
        std::fseek(f, 0, SEEK_END);
        const String rec = String::format(fmt, day, month, year, hour, minute, second, next);
        std::fwrite(rec.data(), 1, rec.size(), f);
        std::fclose(f);
        return next;
    } catch (...) {
        if (f != nullptr)
            std::fclose(f);
        lh.trace(7, "Unhandled exception!");
        return 0;
    }
}

basalt::utils::prop::AProperties* rtPropertiesOf(ASessObj* sess) {
    return sess != nullptr && sess->getRtInst() != nullptr ? sess->getRtInst()->getRtProperties() : nullptr;
}

} // namespace prot::sess
