#include "prot/sess/ASessObj.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include <unistd.h>

#include "framework/base/GStringUtils.h"
#include "framework/base/GThread.h"
#include "framework/logger/LogHelper.h"
#include "framework/logger/LogManager.h"
#include "framework/sys/AFile.h"
#include "framework/sys/ASysPath.h"
#include "framework/sys/IGSystem.h"
#include "platform/pv_append.h"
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

namespace {

// The system lock of a name, made once per name in the process and kept to
// its end (a request thread that outlives the exit handlers still uses it).
basalt::base::GMutex* sharedFileLock(const std::string& name) {
    struct FileLocks {
        std::mutex guard;
        std::map<std::string, std::unique_ptr<GMutex>> byName;
    };
    static FileLocks s_locks;
    std::lock_guard<std::mutex> hold(s_locks.guard);
    std::unique_ptr<GMutex>& lock = s_locks.byName[name];
    if (!lock)
        lock = std::make_unique<GMutex>(name.c_str());
    return lock.get();
}

} // namespace

basalt::base::GMutex* ASessObj::getCounterLock() {
    // The counter file lies in the working directory: its lock is named by
    // that directory's identity, so registers of other directories never
    // wait on each other, and two paths to one directory meet.
    const std::string dir = pv::namedMutexIdentity(".");
    return sharedFileLock(dir.empty() ? std::string(DATA_LOCK_NAME) : std::string(DATA_LOCK_NAME) + ":stan:" + dir);
}

basalt::base::GMutex* ASessObj::getRecordFileLock(const String& file, const char* kind) {
    const std::string path(file.c_str());
    const size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/")
                                                                                         : path.substr(0, slash);
    const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string id = pv::namedMutexIdentity(dir.c_str());
    if (id.empty() || leaf.empty())
        return nullptr;
    return sharedFileLock(std::string(DATA_LOCK_NAME) + ":" + kind + ":" + id + "/" + leaf);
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

void ASessObj::setFailureCause(int32_t code, const char* text) {
    GSynchAutoLock lock(m_pSessMutex.get());
    m_nFailureCauseCode = code;
    m_sFailureCause = text != nullptr ? text : "";
}

String ASessObj::takeFailureCause(int32_t code) {
    GSynchAutoLock lock(m_pSessMutex.get());
    String cause;
    if (code == m_nFailureCauseCode)
        cause.swap(m_sFailureCause);
    m_sFailureCause.clear();
    m_nFailureCauseCode = 0;
    return cause;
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

bool ASessObj::isStRecordLine(const char* text, size_t len) {
    // The two forms a saved receipt's line has had: parameters 15 to 47 and
    // 15 to 48. A value never holds a comma.
    constexpr size_t kShortForm = prot::base::F_CRYPTOGRAM - prot::base::F_TID + 1;
    constexpr size_t kLongForm = prot::base::F_ECAMOUNT - prot::base::F_TID + 1;
    if (text == nullptr || len == 0 || text[len - 1] != ',' || std::memchr(text, '\0', len) != nullptr)
        return false;
    size_t commas = 0;
    for (size_t i = 0; i < len; ++i)
        commas += text[i] == ',' ? 1 : 0;
    return commas == kShortForm || commas == kLongForm;
}

namespace {

// Whether this process has said of the file that it holds lines that are no
// record (said once per file).
bool firstToldOfFile(const String& file) {
    static std::mutex s_lock;
    static std::set<std::string> s_told;
    std::lock_guard<std::mutex> hold(s_lock);
    return s_told.insert(std::string(file.c_str())).second;
}

} // namespace

bool ASessObj::readStRecords(const String& file, const std::function<bool(const String&)>& visit) {
    FILE* f = pv::openOwnFile(file, "rb");
    if (f == nullptr)
        return false;
    // A line is read whole up to its line feed: a record's text fits
    // REC_LINE_BUFFER - 1 bytes before its line end; a longer line is none.
    constexpr size_t kMaxText = REC_LINE_BUFFER - 1;
    constexpr size_t kMaxLine = kMaxText + 1;  // and its carriage return
    char buf[REC_LINE_BUFFER];
    std::string line;
    bool tooLong = false;
    bool go = true;
    int lineNo = 0;
    int firstPassed = 0;
    size_t n = 0;
    while (go && (n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        size_t pos = 0;
        while (go && pos < n) {
            const char* lf = static_cast<const char*>(std::memchr(buf + pos, '\n', n - pos));
            const size_t end = lf != nullptr ? static_cast<size_t>(lf - buf) : n;
            if (!tooLong && line.size() + (end - pos) > kMaxLine) {
                tooLong = true;
                line.clear();
            }
            if (!tooLong)
                line.append(buf + pos, end - pos);
            if (lf == nullptr)
                break;
            pos = end + 1;
            ++lineNo;
            // One carriage return before the line feed belongs to the line end.
            size_t len = line.size();
            if (len > 0 && line[len - 1] == '\r')
                --len;
            if (!tooLong && len <= kMaxText && isStRecordLine(line.data(), len))
                go = visit(String(line.data(), len));
            else if (firstPassed == 0)
                firstPassed = lineNo;
            line.clear();
            tooLong = false;
        }
    }
    // What follows the last line feed is a record still being written or
    // one a kill cut: no record either way.
    const bool readFailed = std::ferror(f) != 0;
    std::fclose(f);
    if ((firstPassed != 0 || readFailed) && m_pLogger.get() != nullptr && firstToldOfFile(file)) {
        if (readFailed)
            m_pLogger->trace(5, "%s cannot be read to its end: the records after the failed read are not read",
                             file.c_str());
        else
            m_pLogger->trace(5, "%s holds lines that are no whole record (the first: line %d): they are passed over",
                             file.c_str(), firstPassed);
    }
    return true;
}

bool ASessObj::isApprovedStRecord(const AReceipt& record) {
    const std::optional<int32_t> code = record.getParamNumber(prot::base::F_RESCOD);
    if (!code || !AReceipt::isCodeSuccessful(*code))
        return false;
    if (record.getParam(prot::base::F_RESCODTBX).empty())
        return true;
    const std::optional<int32_t> counted = record.getParamNumber(prot::base::F_RESCODTBX);
    return counted && AReceipt::isCodeSuccessful(*counted);
}

GRefPtr<AReceipt> ASessObj::parseStRecLine(const String& line) {
    GRefPtr<AReceipt> rec = createSessReceipt();
    if (rec.get() == nullptr || !rec->setParamsFromText(line.c_str()))
        return GRefPtr<AReceipt>();
    return rec;
}

GRefPtr<AReceipt> ASessObj::getStReceiptNew(int32_t paramId, const char* value) {
    return findStReceipt(paramId, value, false);
}

GRefPtr<AReceipt> ASessObj::getStApprovedReceipt(int32_t paramId, const char* value) {
    return findStReceipt(paramId, value, true);
}

GRefPtr<AReceipt> ASessObj::findStReceipt(int32_t paramId, const char* value, bool approvedOnly) {
    LogHelper lh(m_pLogger.get(), "ASessObj::getStReceiptNew");
    try {
        const String wanted = stripZeros(String(value != nullptr ? value : ""));
        GRefPtr<AReceipt> found;
        String field;
        const bool opened = readStRecords(getStRecFullFileName(), [&](const String& line) {
            // A line whose stored text of the parameter differs needs no
            // receipt; the receipt made for a candidate has the last word.
            if (storedField(line.data(), line.size(), paramId, field) &&
                (field.empty() || stripZeros(field) != wanted))
                return true;
            GRefPtr<AReceipt> rec = parseStRecLine(line);
            if (rec.get() == nullptr)
                return true;
            const String param = rec->getParam(paramId);
            if (param.empty() || stripZeros(param) != wanted || (approvedOnly && !isApprovedStRecord(*rec)))
                return true;
            const char* pname = AReceipt::getParamName(paramId);
            lh.trace(4, "--------------------->The parameter %s=%s was found!", pname ? pname : "", param.c_str());
            found = rec;
            return false;
        });
        if (opened && found.get() == nullptr)
            lh.trace(3, "Record not finded!");
        return found;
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
        if (!readStRecords(getStRecFullFileName(), [&lines](const String& line) {
                lines.push_back(line);
                return true;
            }))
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

namespace {

constinit std::atomic<ASessObj::TraceNmbTestHook> g_traceNmbHook{nullptr};

void atTraceNmbStep(ASessObj::TraceNmbStep step) {
    if (ASessObj::TraceNmbTestHook hook = g_traceNmbHook.load(std::memory_order_relaxed))
        hook(step);
}

// The counter file's record: "%02d,%02d,%04d-%02d:%02d:%02d[%09d]\n".
constexpr char kStanShape[] = "dd,dd,dddd-dd:dd:dd[ddddddddd]\n";
constexpr size_t kStanNumberAt = 20;
static_assert(sizeof kStanShape - 1 == static_cast<size_t>(SESS_STAN_RECORD_LEN));

// The number of the record at p (SESS_STAN_RECORD_LEN bytes), or -1 when
// the bytes are not a whole record.
int stanRecordNumber(const char* p) {
    for (size_t i = 0; i + 1 < sizeof kStanShape; ++i) {
        if (kStanShape[i] == 'd' ? (p[i] < '0' || p[i] > '9') : p[i] != kStanShape[i])
            return -1;
    }
    int n = 0;
    for (size_t i = kStanNumberAt; i < kStanNumberAt + 9; ++i)
        n = n * 10 + (p[i] - '0');
    return n;
}

bool writeAll(int fd, const String& bytes) {
    return pv::writeFully(fd, bytes.data(), bytes.size()) == bytes.size();
}

} // namespace

int64_t ASessObj::lastWholeRecordEnd(int fd, int64_t size, size_t recordLength,
                                     const std::function<bool(const char*)>& isWhole) {
    return pv::lastRecordEnd(fd, size, recordLength, isWhole);
}

void ASessObj::setTraceNmbTestHook(TraceNmbTestHook hook) {
    g_traceNmbHook.store(hook);
}

String ASessObj::traceNmbAsidePath() {
    return String(SESS_STAN_FILE) + ".new";
}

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
    const String aside = traceNmbAsidePath();
    if (lock.isAbandoned()) {
        // Its last holder ended inside a draw: a torn last record is read
        // past below, and a new file it was making aside never took the
        // counter's place (its number was never handed out).
        lh.trace(5, "The last holder of the counter file %s ended holding it: the file is checked", SESS_STAN_FILE);
        ::unlink(aside.c_str());
    }
    FILE* f = nullptr;
    try {
        f = pv::openOwnFile(SESS_STAN_FILE, "a+b");
        if (f == nullptr) {
            if (const char* why = pv::ownFileRefusal(errno))
                lh.trace(6, "The counter file %s is %s: not used!", SESS_STAN_FILE, why);
            return 0;
        }
        const int fd = fileno(f);
        std::time_t now = std::time(nullptr);
        std::tm tmNow{};
        localtime_r(&now, &tmNow);
        const char* fmt = "%02d,%02d,%04d-%02d:%02d:%02d[%09d]\n";
        const auto recordOf = [&](int number) {
            return String::format(fmt, tmNow.tm_mday, tmNow.tm_mon + 1, tmNow.tm_year + 1900, tmNow.tm_hour,
                                  tmNow.tm_min, tmNow.tm_sec, number);
        };

        pv::FileInfo info;
        int last = 0;
        // The last whole record and its number, read back from the end past
        // whatever a process killed inside its write left there.
        const auto isStanRecord = [&last](const char* record) {
            const int n = stanRecordNumber(record);
            if (n >= 0)
                last = n;
            return n >= 0;
        };
        const int64_t whole = pv::descriptorInfo(fd, &info)
                                  ? lastWholeRecordEnd(fd, info.size, static_cast<size_t>(SESS_STAN_RECORD_LEN), isStanRecord)
                                  : -1;
        if (whole < 0) {
            lh.trace(6, "The counter file %s cannot be read: no number!", SESS_STAN_FILE);
            std::fclose(f);
            return 0;
        }
        if (whole < info.size) {
            // What follows the last whole record is none: a record a killed
            // process did not finish. Cut off, so that the file stays whole
            // records; a record after it is still read if the cut fails.
            lh.trace(5, "The counter file %s ends in %d bytes of no whole record: cut off", SESS_STAN_FILE,
                     static_cast<int>(info.size - whole));
            if (::ftruncate(fd, static_cast<off_t>(whole)) != 0)
                lh.trace(5, "The counter file %s could not be cut: %s", SESS_STAN_FILE, std::strerror(errno));
        }
        // Nine digits of a record: past them the count starts again at 1.
        int next = last < 999999999 ? last + 1 : 1;
        if (whole > static_cast<int64_t>(SESS_STAN_RECORD_LEN) * SESS_STAN_MAX_RECORDS) {
            // The file begins anew with the new record: written aside and
            // renamed over the counter, so that at any moment the name
            // holds the old file or the new one, never none.
            const int rolled = next > 999999 ? 1 : next;
            FILE* fresh = pv::openOwnFile(aside, "wb");
            bool ok = fresh != nullptr && writeAll(fileno(fresh), recordOf(rolled));
            if (fresh != nullptr)
                ok = std::fclose(fresh) == 0 && ok;
            if (ok)
                atTraceNmbStep(TraceNmbStep::RollAside);
            if (ok && pv::renamePath(aside, SESS_STAN_FILE)) {
                std::fclose(f);
                return rolled;
            }
            // The counter goes on in the old file, past its length.
            lh.trace(5, "The counter file %s could not begin anew through %s: it grows on", SESS_STAN_FILE,
                     aside.c_str());
            ::unlink(aside.c_str());
        }
        // Appended (the file is open for appending) in one write; a record
        // not written whole is taken back, and its number is not handed out.
        atTraceNmbStep(TraceNmbStep::BeforeRecord);
        if (!writeAll(fd, recordOf(next))) {
            lh.trace(6, "The counter file %s cannot be written: no number!", SESS_STAN_FILE);
            if (::ftruncate(fd, static_cast<off_t>(whole)) != 0)
                lh.trace(5, "The counter file %s could not be cut: %s", SESS_STAN_FILE, std::strerror(errno));
            std::fclose(f);
            return 0;
        }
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
