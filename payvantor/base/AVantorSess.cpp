/*
 * Keeps the payment records of a transaction file and carries them through a settlement.
 * saveStReceipt appends one line for each receipt; parseSettlFile renames that file to a copy and
 * loads its lines into the session receipt; createStSettlReceiptImage writes the report files;
 * endSettlement then removes the copy, puts it back or sets it aside. Two locks order this: the
 * "settlement" lock spans the whole settlement and is taken first, while the record lock is held
 * only for the short file steps. m_bSettlTaken and m_pSettling carry the settlement from one call
 * to the next, so a parseSettlFile that took the records must be followed by endSettlement.
 */
#include "payvantor/base/AVantorSess.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include "framework/base/GMutex.h"
#include "framework/base/GStringUtils.h"
#include "framework/logger/LogHelper.h"
#include "framework/sys/ASysPath.h"
#include "framework/sys/IGSystem.h"
#include "platform/pv_append.h"
#include "platform/pv_fs.h"
#include "platform/pv_named_mutex.h"
#include "prot/base/ReceiptFields.h"
#include "prot/impl/ecr/EcrEventNewRequest.h"
#include "prot/impl/ecr/simple/EcrRequestOfProtocol.h"

namespace vantor::base {

using basalt::base::GRefPtr;
using basalt::logger::LogHelper;
using prot::base::AReceipt;
using prot::impl::ecr::EcrDataRequest;
using String = AVantorSess::String;
namespace ecr = prot::impl::ecr;

namespace {

// A decimal number at the start of a text; 0 when there is none.
double leadingNumber(const String& text) {
    // strtod stops at the first character that does not belong to the number, so "12.50 abc" gives
    // 12.5. When nothing is converted it leaves end at s, which is how "abc" or an empty text
    // becomes 0.
    const char* s = text.c_str();
    char* end = nullptr;
    const double v = std::strtod(s, &end);
    return end == s ? 0.0 : v;
}

// The system's text of an errno value.
String errorText(int error) {
    char buf[128];
    // The returned pointer is used, not buf: the GNU form of strerror_r may answer with a fixed
    // string of its own and leave buf unwritten.
    return String(strerror_r(error, buf, sizeof buf));
}

// The whole content of a file; an absent file is empty.
bool readWholeFile(const String& path, String& bytes) {
    bytes.clear();
    FILE* f = pv::openOwnFile(path.c_str(), "rb");
    // True with empty bytes for a file that is not there, so joinRecordFiles treats it as having
    // no records; any other failure to open is false.
    if (f == nullptr)
        return errno == ENOENT;
    char buf[8192];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes.append(buf, n);
    // fread answers 0 both at the end of the file and on a read error; only ferror tells them
    // apart, and without it a half-read file would pass as whole.
    const bool ok = std::ferror(f) == 0;
    std::fclose(f);
    return ok;
}

// One hook for the whole process, not one per session; it is initialised at compile time and so is
// null before any other static object is built.
constinit std::atomic<AVantorSess::RecordTestHook> g_recordHook{nullptr};

} // namespace

void AVantorSess::setRecordTestHook(RecordTestHook hook) {
    g_recordHook.store(hook);
}

AVantorSess::AVantorSess(prot::sess::ISessRuntime* runtime) : prot::sess::ASessObj(runtime) {}

AVantorSess::~AVantorSess() {
    try {
        // Reached with a lock only when the session goes away between parseSettlFile and
        // endSettlement. The copy then stays on disk, and the next settlement finds it as a left
        // one and sets it aside.
        if (m_pSettling != nullptr)
            m_pSettling->unlock();
    } catch (...) {
        // Held by another thread: it goes with the process.
    }
}

basalt::base::IGUnk* AVantorSess::getInterface(const char* name) {
    if (name != nullptr && std::strcmp(name, CLASS_NAME) == 0)
        return static_cast<basalt::signals::IGSubject*>(this);
    return ASessObj::getInterface(name);
}

// ---- asynchronous status

String AVantorSess::setAsynchSessNewState(prot::base::EnPrefAsynState prefix, prot::base::EnIngProtLevel level,
                                          const char* text) {
    LogHelper lh(getLoggerPtr(), "AVantorSess::setAsynchSessNewState");
    try {
        // Showing the status is optional: without a runtime or an active state, or after an
        // exception, the text is still returned (null as an empty string). The caller cannot tell
        // from the result whether it was shown.
        if (getRtInst() != nullptr) {
            if (prot::base::GAsynchState* st = getRtInst()->getAsynchStateAct())
                st->setAsynchState(prefix, level, text, getLoggerPtr());
        }
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
    }
    return String(text != nullptr ? text : "");
}

String AVantorSess::setAsynchSessRecImage(const char* text) {
    LogHelper lh(getLoggerPtr(), "AVantorSess::setAsynchSessRecImage");
    try {
        if (getRtInst() != nullptr) {
            if (prot::base::GAsynchState* st = getRtInst()->getAsynchStateAct())
                st->setRecImage(text, 1);
        }
        lh.trace(4, "[SSTATUS=%s]", text != nullptr ? text : "");
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
    }
    return String(text != nullptr ? text : "");
}

// ---- request object

EcrDataRequest* AVantorSess::getRequestObj() {
    GRefPtr<basalt::base::GBaseObj> obj = getSessData(prot::sess::SESS_KEY_REQUEST);
    // The local reference ends with this method, so the pointer is good only while the session
    // data keeps the entry. An entry of another class gives null, like a missing one.
    return dynamic_cast<EcrDataRequest*>(obj.get());
}

int AVantorSess::getRequestId() {
    EcrDataRequest* req = getRequestObj();
    return req != nullptr ? req->getReqType() : 0;
}

String AVantorSess::getReceiptFileName() { return String(); }
String AVantorSess::getResulFileName() { return String(); }

void AVantorSess::setNewRequestEvent(prot::base::APrEvent* event) { m_pEvNewReq = event; }

GRefPtr<EcrDataRequest> AVantorSess::getCreateRequest() {
    LogHelper lh(getLoggerPtr(), "AVSess::getCreateRequest");
    GRefPtr<EcrDataRequest> req;
    try {
        // The id stays "1" without a runtime, without properties, or when the property is not set.
        String ecrIdText = "1";
        if (getRtInst() != nullptr) {
            if (basalt::utils::prop::AProperties* props = getRtInst()->getRtProperties())
                ecrIdText = props->getProperty("vantor.ecr.id", "1");
        }
        const int32_t ecrId = String::toInt(ecrIdText);

        // The cast gives null both when no event is kept and when the kept event is of another
        // class; either way the caller gets a null request.
        auto* ev = dynamic_cast<ecr::EcrEventNewRequest*>(m_pEvNewReq.get());
        if (ev == nullptr) {
            lh.trace(6, "No new request event!");
            return req;
        }
        const int32_t protId = ev->getProtId();
        const ecr::simple::EcrProtocolRow* row = ecr::simple::findEcrProtocol(protId);
        lh.trace(3, "%s", row != nullptr ? row->sLogText : ecr::simple::ECR_PROTOCOL_NOTDEF_TEXT);
        req = ecr::simple::createEcrRequestOfProtocol(protId, ecrId);
        // Called after req is set, so the request is returned even if the handler throws: the
        // catch below only logs and falls through to the return.
        if (row == nullptr)
            sessErrHandler(prot::base::ERR_SRC_SVBROVA, 985, nullptr);
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
    }
    return req;
}

bool AVantorSess::hasKnownProtocol() const {
    auto* ev = dynamic_cast<ecr::EcrEventNewRequest*>(m_pEvNewReq.get());
    return ev != nullptr && ecr::simple::findEcrProtocol(ev->getProtId()) != nullptr;
}

// ---- transaction-record file

bool AVantorSess::saveStReceipt(AReceipt* receipt) {
    basalt::logger::ILogger* log = getLoggerPtr();
    if (log != nullptr)
        log->trace(3, "AVantorSess::saveStReceipt(),enter!");
    try {
        if (receipt == nullptr) {
            if (log != nullptr)
                log->trace(6, "AVantorSess::saveStReceipt(),exit,error!");
            return false;
        }
        const String file = getStRecFullFileName();
        // A settlement takes the records out of the file under this lock:
        // no record goes into the records it has taken.
        basalt::base::GMutex* fileLock = getRecordFileLock(file);
        // Taken before the file is opened and held until the method returns. An open handle
        // follows a renamed file, so with the opening outside the lock a settlement could rename
        // in between and this record would land in its copy.
        basalt::base::GSynchAutoLock hold(fileLock);
        const bool alone = fileLock != nullptr && fileLock->isShared();
        static std::atomic<bool> s_toldAlone{false};
        // The warning is given once per process, for all sessions together. The logger is tested
        // before the exchange, so a call without a logger does not use up that one warning.
        if (!alone && log != nullptr && !s_toldAlone.exchange(true)) {
            for (const std::string& text : pv::namedMutexTakeReports())
                log->trace(6, "%s", text.c_str());
            log->trace(5, "AVantorSess::saveStReceipt(),%s cannot be kept from other processes' settlements: "
                          "a record may go to the records a settlement takes out",
                       file.c_str());
        }
        // Append mode creates the file when it is absent, which is the usual state right after a
        // settlement has renamed it.
        FILE* f = pv::openOwnFile(file, "a+b");
        if (f == nullptr) {
            // Copied at once, because the logging below may itself change errno.
            const int error = errno;
            if (log != nullptr) {
                if (const char* why = pv::ownFileRefusal(error))
                    log->trace(6, "AVantorSess::saveStReceipt(),%s is %s: the record is not written!", file.c_str(), why);
                else
                    log->trace(6, "AVantorSess::saveStReceipt(),%s cannot be opened (%s): the record is not written!",
                               file.c_str(), errorText(error).c_str());
            }
            // True although nothing was written: the caller learns of the lost record from the log
            // alone.
            return true;
        }
        String line = receipt->getReceiptParams(log);
        line += "\r\n";
        // Loaded once into a local, so that a hook reset by another thread between the test and
        // the call cannot lead to a call through null.
        if (RecordTestHook hook = g_recordHook.load(std::memory_order_relaxed))
            hook(std::string(file.c_str()));
        // Under the file's append lock, which every appender of the file
        // takes: what a torn write left after the last whole record is cut
        // off first, so that this record begins a line of its own and is read
        // whole; the record goes in one write, and one not written whole is
        // taken back, which takes back no other register's record.
        const pv::AppendResult done = pv::appendWhole(fileno(f), line.data(), line.size(), pv::TornTail::Cut);
        // The first error wins: a failing fclose counts only when the append itself succeeded, so
        // it cannot hide the reason the record was not written.
        int error = done.written ? 0 : done.error;
        if (std::fclose(f) != 0 && error == 0)
            error = errno;
        if (log != nullptr) {
            for (const std::string& text : pv::appendReports(file, done))
                log->trace(done.written && done.tornMended ? 5 : 6, "AVantorSess::saveStReceipt(),%s", text.c_str());
        }
        // The pin pad's result stands (the money moved); the log says the
        // record is missing.
        if (error != 0 && log != nullptr)
            log->trace(6, "AVantorSess::saveStReceipt(),the record is not written to %s (%s)!", file.c_str(),
                       errorText(error).c_str());
        if (log != nullptr)
            log->trace(3, "AVantorSess::saveStReceipt(),exit,true!");
        return true;
    } catch (...) {
        if (log != nullptr) {
            log->trace(7, "AVantorSess::saveStReceipt(),Unhandled exception!");
            log->trace(6, "AVantorSess::saveStReceipt(),exit,error!");
        }
        return false;
    }
}

bool AVantorSess::clearStReceipt() {
    basalt::logger::ILogger* log = getLoggerPtr();
    // Takes exactly one text argument, so messages without a parameter are passed through "%s".
    auto trace = [log](int level, const char* fmt, const char* arg) {
        if (log != nullptr)
            log->trace(level, fmt, arg);
    };
    try {
        trace(3, "%s", "AVantorSess::clearStReceipt(),enter!");
        const String file = getStRecFullFileName();
        trace(3, "Удаляем файл %s!", file.c_str());
        basalt::sys::AGSystem* sys = basalt::sys::getSystem();
        if (sys == nullptr)
            throw std::runtime_error("no system service");
        // Each pass tests for the file first and deletes only if it is there, so a successful
        // deletion is noticed on the next pass. If the first deletion works, pass 1 finds no file,
        // logs that and breaks; a deletion on the last pass is noticed by the test after the loop.
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!sys->isFile(file.c_str())) {
                if (attempt > 0)
                    trace(3, "Файл %s удален!", file.c_str());
                break;
            }
            trace(3, "Файл %s существует!", file.c_str());
            if (attempt > 0)
                trace(3, "%s", "Повторные попытки удаленя!");
            try {
                // An exception here is swallowed so that the remaining tries still run.
                sys->deleteFile(file.c_str());
            } catch (...) {
                trace(7, "%s", "AVantorSess::clearStReceipt(),Unhandled exception1!");
            }
        }
        // This test alone decides the result, not what deleteFile did: a file that was never there
        // is a success too.
        if (!sys->isFile(file.c_str())) {
            trace(3, "Файл %s отсутствует!", file.c_str());
            trace(3, "%s", "AVantorSess::clearStReceipt(),exit,true!");
            return true;
        }
        trace(6, "Внимание!Ошибка удаления файла %s!", file.c_str());
        trace(6, "%s", "AVantorSess::clearStReceipt(),exit,error!");
        return false;
    } catch (...) {
        trace(7, "%s", "AVantorSess::clearStReceipt(),Unhandled exception2!");
        trace(6, "%s", "AVantorSess::clearStReceipt(),exit,error!");
        return false;
    }
}

// ---- settlement

String AVantorSess::settlCopyName(const String& file) {
    // The copy lies beside the file, so taking the records out or putting them back is a plain
    // rename within one directory.
    return file + ".settl";
}

void AVantorSess::keepSettlCopy(const String& copy, const char* why, LogHelper& lh) {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    // tm_year counts from 1900 and tm_mon from 0, hence the additions: 130 prints as 2030 and
    // month 2 as 03.
    const String stamp = String::format(".%04d%02d%02d-%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                                        t.tm_hour, t.tm_min, t.tm_sec);
    // A new name, never one that holds an earlier copy: linked, then the
    // copy's name removed.
    for (int n = 1; n < 100; ++n) {
        const String kept = copy + stamp + (n > 1 ? String::format("-%d", n) : String());
        // Unlike a rename, link fails with EEXIST when the new name is taken, which sends the loop
        // to the next suffix: none at first, then "-2" up to "-99". Any other error ends the loop
        // and the records stay under the copy's own name.
        if (::link(copy.c_str(), kept.c_str()) == 0) {
            ::unlink(copy.c_str());
            lh.trace(6, "The transaction records in %s %s: not counted by any settlement, kept in %s for the operator!",
                     copy.c_str(), why, kept.c_str());
            return;
        }
        if (errno != EEXIST)
            break;
    }
    lh.trace(6, "The transaction records in %s %s: not counted by any settlement, kept there for the operator (%s)!",
             copy.c_str(), why, errorText(errno).c_str());
}

bool AVantorSess::parseSettlFile() {
    LogHelper lh(getLoggerPtr(), "parseSettlFile");
    try {
        const String file = getStRecFullFileName();
        const String copy = settlCopyName(file);
        basalt::sys::AGSystem* sys = basalt::sys::getSystem();
        if (!m_bSettlTaken) {
            // Another register's settlement runs to its end first: a copy
            // found after that was left by one that did not end.
            basalt::base::GMutex* settling = getRecordFileLock(file, "settlement");
            // This lock comes before the record lock, and endSettlement keeps the same order;
            // taking them the other way round could deadlock two registers. It outlives this call,
            // while the record lock ends with this block, so receipts can still be saved while a
            // settlement is running.
            if (settling != nullptr)
                settling->lock();
            // For the exits before m_pSettling is set: neither endSettlement nor the destructor
            // knows of the lock yet, so it has to be released here.
            const auto notTaken = [&] {
                if (settling != nullptr)
                    settling->unlock();
                return false;
            };
            // The records this settlement counts leave the file in one step,
            // under the lock of every writer of it.
            basalt::base::GMutex* fileLock = getRecordFileLock(file);
            basalt::base::GSynchAutoLock hold(fileLock);
            // Must come before the rename below, which would replace an older copy and lose its
            // records. It also runs when there turns out to be no current record file.
            if (sys != nullptr && sys->isFile(copy.c_str()))
                keepSettlCopy(copy, "were left by a settlement that did not end", lh);
            if (sys == nullptr || !sys->isFile(file.c_str())) {
                lh.trace(4, "Error file %s not exist!", file.c_str());
                lh.trace(6, "Exit,error,1!");
                return notTaken();
            }
            if (!pv::renamePath(file, copy)) {
                lh.trace(6, "Error, the records of %s cannot be taken aside to %s (%s)!", file.c_str(), copy.c_str(),
                         errorText(errno).c_str());
                lh.trace(6, "Exit,error,2!");
                return notTaken();
            }
            // Set only once the rename has succeeded. From here on a false result leaves the
            // records taken out and the lock held: a later call reads the same copy again, and
            // endSettlement must decide what becomes of it.
            m_bSettlTaken = true;
            m_pSettling = settling;
        }
        AReceipt* receipt = getSessReceipt();
        if (receipt == nullptr) {
            lh.trace(6, "Exit,error,3!");
            return false;
        }
        // These two fields are read before the list is rebuilt and written back after it, so the
        // session keeps its own result whatever the steps between do to them.
        const String savedRes = receipt->getParam(prot::base::F_RESCOD);
        const String savedPp = receipt->getParam(prot::base::F_VRESCODPINPAD);
        // Emptied first, so that a repeated call rebuilds the list and does not count the records
        // twice.
        receipt->clearSettlList();

        const bool opened = readStRecords(copy, [&](const String& line) {
            // Each stored record goes into a scratch receipt: the session
            // receipt keeps its own parameters.
            GRefPtr<AReceipt> rec = parseStRecLine(line);
            // A line that yields no receipt is passed over. The callback answers true for skipped
            // lines as well as counted ones, so one bad line is not reported as a reason to stop.
            if (rec.get() == nullptr)
                return true;
            const int code = String::toInt(rec->getParam(prot::base::F_RESCODTBX));
            // Only records with code 0, 3 or 20 are counted: 20 goes on to be added, 5 is skipped.
            if (code != 0 && code != 3 && code != 20)
                return true;
            prot::base::StSettlRecord r;
            r.nOper = String::toInt(rec->getParam(prot::base::F_REQID));
            r.sTid = rec->getParam(prot::base::F_TID);
            r.sMid = rec->getParam(prot::base::F_MID);
            r.sDtTm = rec->getParam(prot::base::F_DATE) + rec->getParam(prot::base::F_TIME);
            r.sPan = rec->getParam(prot::base::F_PAN);
            r.sAuthId = rec->getParam(prot::base::F_AUTHID);
            // A missing or unreadable amount counts as 0 and the record is still added.
            r.dAmount = leadingNumber(rec->getParam(prot::base::F_AMOUNT));
            // The mark is taken off first, because leadingNumber gives 0 for a text that does not
            // begin with a number.
            r.dFee = leadingNumber(AReceipt::feeWithoutMark(rec->getParam(prot::base::F_TRANSACTIONFEE)));
            r.dTotal = leadingNumber(rec->getParam(prot::base::F_TOTAL));
            receipt->addSettlRecord(r);
            return true;
        });
        if (!opened) {
            lh.trace(4, "Error open file %s!", copy.c_str());
            lh.trace(6, "Exit,error,2!");
            return false;
        }
        receipt->setParam(prot::base::F_RESCOD, savedRes);
        receipt->setParam(prot::base::F_VRESCODPINPAD, savedPp);
        return true;
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
        return false;
    }
}

namespace {

// Writes the bytes of the files, in that order (only the whole records of
// the first), to a new file and renames it over target.
bool joinRecordFiles(const String& first, const String& second, const String& aside, const String& target) {
    String bytes;
    String rest;
    if (!readWholeFile(first, bytes) || !readWholeFile(second, rest))
        return false;
    // Drops an unfinished last line, which would otherwise run into the first record of the second
    // file. For "A\r\nB\r\nC" the last line feed is at 5, so 6 bytes stay and "C" goes; without
    // any line feed nothing of the first file stays.
    const size_t end = bytes.rfind('\n');
    bytes.resize(end == String::npos ? 0 : end + 1);
    bytes += rest;
    FILE* out = pv::openOwnFile(aside.c_str(), "wb");
    // The bytes are forced to disk before the rename, so that a crash cannot leave target replaced
    // by a file whose content was never stored. Until the rename target is untouched, and a
    // failure at any step leaves it as it was.
    bool ok = out != nullptr && pv::writeFully(fileno(out), bytes.data(), bytes.size()) == bytes.size() &&
              ::fsync(fileno(out)) == 0;
    if (out != nullptr && std::fclose(out) != 0)
        ok = false;
    if (ok && pv::renamePath(aside, target))
        return true;
    // Kept across the unlink, which may overwrite it: endSettlement logs errno as the reason.
    const int error = errno;
    ::unlink(aside.c_str());
    errno = error;
    return false;
}

} // namespace

void AVantorSess::endSettlement(SettlEnd how) {
    // Without a settlement under way the call does nothing, so it may be made on any path, and a
    // second call is harmless.
    if (!m_bSettlTaken)
        return;
    // Cleared before any step that can fail, so that the next parseSettlFile starts a new
    // settlement whatever happens below.
    m_bSettlTaken = false;
    LogHelper lh(getLoggerPtr(), "AVantorSess::endSettlement");
    // The next register's settlement goes on once this one has ended.
    struct Release {
        // A reference to m_pSettling, so the destructor also nulls the member on every way out.
        // The object stands outside the try block and thus outlives the record lock: the waiting
        // settlement gets in only after the copy has been dealt with.
        basalt::base::GMutex*& lock;
        ~Release() {
            try {
                if (lock != nullptr)
                    lock->unlock();
            } catch (...) {
            }
            lock = nullptr;
        }
    } release{m_pSettling};
    try {
        const String file = getStRecFullFileName();
        const String copy = settlCopyName(file);
        basalt::base::GSynchAutoLock hold(getRecordFileLock(file));
        switch (how) {
        case SettlEnd::Settled:
            // A copy that is already gone counts as removed. One that cannot be removed is
            // renamed, so that the next settlement does not meet it under the name it needs.
            if (::unlink(copy.c_str()) != 0 && errno != ENOENT)
                keepSettlCopy(copy, "were settled but cannot be removed", lh);
            return;
        case SettlEnd::Unreported:
            keepSettlCopy(copy, "were settled without a report", lh);
            return;
        case SettlEnd::Declined:
            break;
        }
        // The records go back ahead of those that other requests appended
        // since they were taken out.
        basalt::sys::AGSystem* sys = basalt::sys::getSystem();
        // The record lock is held, so the answer stays true through the step below: no receipt can
        // be saved between this test and the rename or join.
        const bool appended = sys != nullptr && sys->isFile(file.c_str());
        // With no new file the copy simply gets its old name back. Otherwise both are joined,
        // older records first: a copy with A and B and a file with C give A, B, C, and only then
        // is the copy removed.
        if (appended ? joinRecordFiles(copy, file, file + ".back", file) && ::unlink(copy.c_str()) == 0
                     : pv::renamePath(copy, file))
            return;
        lh.trace(6, "The records of %s cannot be put back (%s)!", copy.c_str(), errorText(errno).c_str());
        keepSettlCopy(copy, "were not settled", lh);
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
    }
}

bool AVantorSess::createStSettlReceiptImage() {
    LogHelper lh(getLoggerPtr(), "AVSess::crStSRecImg");
    try {
        AReceipt* receipt = getSessReceipt();
        String report;
        // When F_ISORIG is "1", or without a receipt, the report stays empty, but the storing
        // steps still run with the empty text.
        if (receipt != nullptr && receipt->getParam(prot::base::F_ISORIG) != "1") {
            receipt->createRecImgDll(getLoggerPtr());
            report = receipt->createReportSettl(getLoggerPtr());
        }
        return storeSettlReport(report, lh);
    } catch (...) {
        // Tells an exception apart from the two write failures of storeSettlReport, which set -1
        // and -2.
        lh.setError(-3);
        lh.trace(7, "Unhandled exception!");
        return false;
    }
}

bool AVantorSess::storeSettlReport(const String& report, LogHelper& lh) {
    // Done before the file steps, so the status has the report even when a file cannot be written.
    setAsynchSessRecImage(report.c_str());
    // A failure here ends the work: the daily file is not touched once the report file could not
    // be written.
    if (!appendSettlFile(getRepSettlFullFileName(), report, lh, -1))
        return false;
    delExpiredSettlFiles();
    AReceipt* receipt = getSessReceipt();
    return appendSettlFile(getDbRepSettlFullFileName(), receipt != nullptr ? String(receipt->getRecImage()) : String(),
                           lh, -2);
}

bool AVantorSess::appendSettlFile(const String& file, const String& text, LogHelper& lh, int errorCode) {
    const pv::AppendResult done = pv::appendWholeToFile(file, text);
    // A torn tail ended, a failed write taken back, an append without the
    // file's lock: each said with the file.
    for (const std::string& line : pv::appendReports(file, done, false))
        lh.trace(done.written ? 5 : 6, "%s", line.c_str());
    if (done.written)
        return true;
    // Only a file that did not open gets this extra line; a failed write to an open file gets just
    // the message below.
    if (!done.opened)
        lh.trace(4, "Error open file %s!", file.c_str());
    lh.trace(6, "The settlement report is not written to %s (%s)!", file.c_str(),
             done.error != 0 ? errorText(done.error).c_str() : "a failed write");
    lh.setError(errorCode);
    return false;
}

void AVantorSess::delExpiredSettlFiles() {
    if (basalt::logger::ILogger* log = getLoggerPtr()) {
        log->trace(3, "AVantorSess::delExpiredFiles(),enter");
        log->trace(3, "AVantorSess::delExpiredFiles(),exit!");
    }
}

String AVantorSess::buildDbPath(const char* fileName, const char* logTitle) {
    String dir;
    // Without options the directory stays empty and joinDbPath gets only the file name to work
    // with.
    if (prot::base::ProtOptions* opts = getProtOptions())
        dir = opts->m_sDbDsn;
    const String full = prot::sess::joinDbPath(dir, String(fileName != nullptr ? fileName : ""));
    // logTitle is itself the format string, so it must hold exactly one %s, which receives the
    // path.
    if (basalt::logger::ILogger* log = getLoggerPtr())
        log->trace(4, logTitle, full.c_str());
    return full;
}

String AVantorSess::getRepSettlFullFileName() {
    basalt::logger::ILogger* log = getLoggerPtr();
    if (log != nullptr)
        log->trace(3, "AVantorSess::getRepSettlFullFileName(),enter!");
    // The default serves only when there are no options; with options their value replaces it,
    // even if it is empty.
    String name = "repsettl.dat";
    if (prot::base::ProtOptions* opts = getProtOptions())
        name = opts->m_sFlNameRepSett;
    const String full = buildDbPath(name.c_str(), "Settl File Name=%s!");
    if (log != nullptr)
        log->trace(3, "AVantorSess::getRepSettlFullFileName(),exit!");
    return full;
}

String AVantorSess::getDbRepSettlFullFileName() {
    basalt::logger::ILogger* log = getLoggerPtr();
    if (log != nullptr)
        log->trace(3, "AVantorSess::getDbRepSettlFullFileName(),enter!");
    String prefix = "sss";
    if (prot::base::ProtOptions* opts = getProtOptions())
        prefix = opts->m_sFlNameDbSett;
    std::time_t now = std::time(nullptr);
    std::tm tmNow{};
    localtime_r(&now, &tmNow);
    // One file per local calendar day, named without the year: prefix "sss", tm_mon 2 and tm_mday
    // 7 give "sss0307.dat".
    const String name = String::format("%s%02d%02d.dat", prefix.c_str(), tmNow.tm_mon + 1, tmNow.tm_mday);
    const String full = buildDbPath(name.c_str(), "RepSettl File Name=%s!");
    if (log != nullptr)
        log->trace(3, "AVantorSess::getDbRepSettlFullFileName(),exit!");
    return full;
}

// ---- text services

int AVantorSess::validateTelNmb(const String& number) {
    // Three answers: 0 for an accepted number, -1 for a wrong length or code, 1 for eleven
    // characters that begin with neither 7 nor 8. Of the rest only the three characters after the
    // first are examined: 8 followed by 495 gives 0, 8 followed by 000 gives -1.
    if (number.size() != 11)
        return -1;
    if (number[0] == '7' || number[0] == '8')
        return String::toInt(String(number.substr(1, 3))) > 0 ? 0 : -1;
    return 1;
}

String AVantorSess::convertToMenu(const char* text) {
    basalt::logger::ILogger* log = getLoggerPtr();
    String out;
    try {
        if (log != nullptr)
            log->trace(3, "AVantorSess::convertToMenu(),enter");
        const String all(text != nullptr ? text : "");
        size_t pos = 0;
        // The number counts pieces, empty ones included, so an empty item leaves a gap: "A\r\rB"
        // becomes "1.A" and "3.B". Whatever follows the seventh piece is dropped.
        for (int n = 1; n <= MENU_MAX_ITEMS; ++n) {
            const size_t cut = all.find(m_pszDelim, pos);
            String piece(all.substr(pos, cut == String::npos ? String::npos : cut - pos));
            // Splitting a text with CR LF line ends at the CR leaves the LF at the head of the
            // next piece; it is trimmed here so that it does not end up between the number and the
            // item.
            piece = basalt::base::GStringUtils::trim(piece.c_str(), '\n');
            if (log != nullptr)
                log->dumpLevel(3, "convertToMenu:", piece.data(), static_cast<int>(piece.size()), 0);
            if (!piece.empty())
                out += String::format("%d.%s\r\n", n, piece.c_str());
            // No further separator means this piece was the last; going on would add npos to the
            // position and start over near the beginning.
            if (cut == String::npos)
                break;
            pos = cut + std::strlen(m_pszDelim);
        }
        if (log != nullptr) {
            log->trace(3, "AVantorSess::convertToMenu(),exit");
            log->dumpLevel(3, "convertToMenu:", out.data(), static_cast<int>(out.size()), 0);
        }
    } catch (...) {
        // The exception goes no further, and the items put together before it are still returned.
        if (log != nullptr)
            log->trace(7, "AVantorSess::convertToMenu(),Unhandled exception!");
    }
    return out;
}

} // namespace vantor::base
