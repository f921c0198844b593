// Base of every payment session: identity, time-outs and the session timer,
// the request flags, the session receipt, the data map through which the
// parts of a request hand each other their objects, the error handler, the
// transaction-record lookups and the system trace number counter.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "framework/base/GBaseObj.h"
#include "framework/base/AMapStringToObj.h"
#include "framework/base/GMutex.h"
#include "framework/base/string_new.h"
#include "framework/logger/ALogger.h"
#include "framework/signals/AGSubjObs.h"
#include "framework/sys/ASystemTime.h"
#include "framework/sys/ATimer.h"
#include "prot/base/APrEvent.h"
#include "prot/base/AReceipt.h"
#include "prot/base/GAsynchState.h"
#include "prot/base/ProtCodes.h"
#include "prot/base/ProtOptions.h"
#include "prot/sess/ISessRuntime.h"

namespace prot::sess {

// Time-out ids of a session.
enum EnSessTmOut : int32_t {
    enSessTmOutIdNotDef = 0,
    enSessTmOutSess = 1,
    enSessTmOutPinPad = 2,
    enSessTmOutHost = 3,
    enSessTmOutTms = 4,
    enSessTmOutSendToPp = 5,
    enSessTmOutRecByteFromPP = 6,
    enSessTmOutMsg = 7,
    enSessTmOutByte = 8,
    enSessTmStartSess = 9,
    enSessTmOutIdMax = 10,
};

struct StSessTmOutDescr {
    int32_t nId;
    const char* sName;
    int64_t nMs;  // nominal value
};

// Data map keys.
inline constexpr const char SESS_KEY_REQUEST[] = "EcrDataRequest";
inline constexpr const char SESS_KEY_OPTIONS[] = "ProtOptions";
inline constexpr const char SESS_KEY_ECR_PARAMS[] = "EcrDataParams";
inline constexpr const char SESS_KEY_HOST_PARAMS[] = "ProtHyperHostParams";
inline constexpr const char SESS_KEY_RECEIPT[] = "ECR_RECEIPT";

// The counter file of the system trace number (relative to the current
// directory) and its record length.
inline constexpr const char SESS_STAN_FILE[] = "stan.dat";
inline constexpr int32_t SESS_STAN_RECORD_LEN = 31;
inline constexpr int32_t SESS_STAN_MAX_RECORDS = 99999;

// The path of a file in a directory option ("prot.db.dsn", kept with its
// trailing separator; empty: the current directory).
basalt::base::string_new<char> joinDbPath(const basalt::base::string_new<char>& dir,
                                          const basalt::base::string_new<char>& fileName);

class ASessObj : public basalt::signals::AGSubjObs {
public:
    using String = basalt::base::string_new<char>;
    template <class T>
    using Ref = basalt::base::GRefPtr<T>;

    static constexpr const char INTERFACE_NAME[] = "ASessObj";
    // The name of the lock of every data map of the process and of the
    // counter file. The data maps live in the process's own memory, so their
    // lock keeps out the process's other threads only; the counter file is
    // shared by every process of the user, so its lock of that name keeps
    // out the other processes too.
    static constexpr const char DATA_LOCK_NAME[] = "ASessObj";
    static constexpr int TM_OUT_COUNT = 11;
    // Buffer size of the transaction-record file readers.
    static constexpr int REC_LINE_BUFFER = 2048;

    // The runtime: the given one, or getDefaultSessRuntime() for null.
    ASessObj();
    explicit ASessObj(ISessRuntime* runtime);
    // Takes the parent's runtime.
    explicit ASessObj(ASessObj* parent);
    ~ASessObj() override;
    ASessObj(const ASessObj&) = delete;
    ASessObj& operator=(const ASessObj&) = delete;

    // Answers "ASessObj" with the object; other names as the base does.
    basalt::base::IGUnk* getInterface(const char* name) override;
    // Sessions take no subject notifications here.
    void update(basalt::signals::IGSubject* subject) override;

    // ---- session slots, in order
    virtual bool initInstance() = 0;
    virtual bool isContinue() = 0;
    virtual String setAsynchSessNewState(prot::base::EnPrefAsynState prefix, prot::base::EnIngProtLevel level,
                                         const char* text) = 0;
    virtual String setAsynchSessRecImage(const char* text) = 0;
    // Logs the group and the code and hands the code and the text to the
    // runtime's result handler; returns what that returns.
    virtual int sessErrHandler(int nErr, int nErrExt, const char* text);
    virtual int sessErrHook(int a, int b, int c);
    virtual void sessTextHook(const char* a, const char* b);
    // A new receipt of the session's family; empty here.
    virtual Ref<prot::base::AReceipt> createSessReceipt();
    virtual bool isUnLimitedOper(int operation);
    virtual bool sessUiOpen(bool show, bool topmost);
    virtual bool sessUiIsOpened();
    virtual bool sessUiClose();
    virtual bool sessUiShow(bool show);
    virtual bool sessUiIsShow();
    virtual void sessUiShowState(String& text, int flag);
    virtual int sessUiIsGetDlgRetCode();
    virtual int sessUiMenu(String text, int timeoutMs);
    virtual int sessUiYesNo(String text, int timeoutMs);
    virtual bool sessUiShowCancelButton();
    virtual bool sessUiHideCancelButton();
    virtual bool sessUiIsCancelPressed();
    virtual void acceptEvent(prot::base::APrEvent* event);
    virtual bool clearAuthResult();
    virtual bool setAuthResult();
    virtual bool getSessMark();
    // 0 valid, 1 wrong country prefix, -1 otherwise; -1 here.
    virtual int validateTelNmb(const String& number);

    // ---- identity and runtime
    // Unique in the process, 2 or more.
    int32_t getSessId() const { return m_nSessId; }
    const String& getSessName() const { return m_sSessName; }
    ISessRuntime* getRtInst() const { return m_pRtInst; }
    bool hasParent() const { return m_pParent != nullptr; }
    ASessObj* getParent() const { return m_pParent; }
    const Ref<basalt::logger::ALogger>& getLogger() const { return m_pLogger; }
    basalt::logger::ALogger* getLoggerPtr() const { return m_pLogger.get(); }
    // The runtime's result code; -9999 when it has no result line.
    int getRtResultCode() const;
    // Sessions alive in the process.
    static int32_t getLiveCount();
    // The lock of the data maps: DATA_LOCK_NAME, of this process alone.
    static basalt::base::GMutex* getDataLock();
    // The lock of the counter file of the working directory: DATA_LOCK_NAME
    // and the directory's identity, shared between processes.
    static basalt::base::GMutex* getCounterLock();
    // The lock of a record file that registers share (the transaction
    // records and what a settlement takes out of them): named by the
    // identity of the file's directory and the file's name, so that two
    // paths to one directory meet and a file renamed aside and back keeps
    // its lock. Every writer checks the file's tail, writes and takes its
    // write back under it. Null when the directory cannot be read. A kind
    // other than "records" names another lock of the same file.
    static basalt::base::GMutex* getRecordFileLock(const String& file, const char* kind = "records");

    // ---- flags
    void setAsynchMode(bool on) { m_bAsynchMode.store(on); }
    bool isAsynchMode() const { return m_bAsynchMode.load(); }
    void setCancelRequest(bool on) { m_bCancelRequest.store(on); }
    bool isCancelRequest() const { return m_bCancelRequest.load(); }
    void setSessMark(bool on) { m_bSessMark.store(on); }
    void setDlgEnabled(int value) { m_nDlgEnabled.store(value); }
    int getDlgEnabled() const { return m_nDlgEnabled.load(); }

    // ---- receipt and options
    // Keeps the receipt and stores it in the data map under "ECR_RECEIPT".
    void setSessReceipt(prot::base::AReceipt* receipt);
    prot::base::AReceipt* getSessReceipt() const { return m_pReceipt; }
    // The "ProtOptions" entry of the data map, or null.
    prot::base::ProtOptions* getProtOptions();

    // ---- pin-pad status text (under the session mutex)
    void setSessStateMsg(const char* text);
    String getSessStateMsg();

    // ---- why the request failed with a code, as a driver saw it (under the
    // session mutex): read once by the request's end, which logs it when the
    // request ends with that code
    void setFailureCause(int32_t code, const char* text);
    String takeFailureCause(int32_t code);

    // ---- time-outs and the session timer
    void setTmOut(int32_t id, int64_t ms);
    // The stored value; the default when it is 0 or was never set.
    int64_t getTmOut(int32_t id, int64_t defaultMs) const;
    static const StSessTmOutDescr* findTmOutDescr(int32_t id);
    // With ms other than 0: takes the start time and starts the timer. The
    // start time object in both cases.
    Ref<basalt::sys::ASystemTime> startSessTimer(uint32_t ms);
    // Milliseconds left; 0 when never started or elapsed.
    uint32_t getSessTmLeft();
    // Milliseconds since the last start (monotonic); 0 when never started.
    uint32_t getSessTmElapsed();
    void stopSessTimer();
    basalt::sys::ATimer* getSessTimer() const { return m_pTimer.get(); }
    basalt::sys::ASystemTime* getSessStartTime() const { return m_pStartTime.get(); }

    // ---- data map (under the lock "ASessObj")
    // Stores the object under the name; returns what was stored before.
    Ref<basalt::base::GBaseObj> putSessData(const char* name, const Ref<basalt::base::GBaseObj>& object);
    Ref<basalt::base::GBaseObj> getSessData(const char* name);

    // ---- transaction records and trace numbers
    String getStRecFullFileName();
    // Whether a line of a transaction-record file, without its line end, is
    // a whole record as a saved receipt writes it: the values of parameters
    // 15 to 47 (or to 48), each followed by a comma, and no zero byte.
    static bool isStRecordLine(const char* text, size_t len);
    // Hands every record of a transaction-record file to visit, in the
    // file's order and without its line end, until visit answers false.
    // Every other line (a torn record, a line longer than a record line may
    // be, a last piece without its line end) is passed over, and said once
    // per file in the process. False when the file cannot be opened.
    bool readStRecords(const String& file, const std::function<bool(const String&)>& visit);
    // Whether a stored record's result code approves (0, 3, 20 or 959): its
    // response code and, where it holds one, the code the settlement counts by.
    static bool isApprovedStRecord(const prot::base::AReceipt& record);
    // Where a record file's last whole record ends, read back from the end
    // past what a torn write left there: just after the last line feed whose
    // record (the recordLength bytes that end in it) isWhole accepts, or
    // after the last line feed when isWhole is empty. 0 when there is none,
    // -1 when the file cannot be read.
    static int64_t lastWholeRecordEnd(int fd, int64_t size, size_t recordLength = 1,
                                      const std::function<bool(const char*)>& isWhole = {});
    // The first stored receipt whose parameter equals the value (leading
    // zeros ignored on both sides), or an empty reference.
    Ref<prot::base::AReceipt> getStReceiptNew(int32_t paramId, const char* value);
    // The same among the records whose code approves (isApprovedStRecord):
    // the first of them whose parameter equals the value, or an empty
    // reference.
    Ref<prot::base::AReceipt> getStApprovedReceipt(int32_t paramId, const char* value);
    // The latest stored successful receipt of the operation, receipt number
    // and amount, or an empty reference.
    Ref<prot::base::AReceipt> getStRecptToTechVoid(int32_t operation, const char* ecrRecId, const char* amount);
    // The next number of "stan.dat"; 0 when the file cannot be opened or
    // written, or the counter lock is not shared with the other processes.
    // The number follows the file's last whole record (a record a process
    // killed inside its write left torn is cut off); a file past
    // SESS_STAN_MAX_RECORDS records begins anew with the new record, written
    // aside (traceNmbAsidePath) and renamed over it. A number once handed out
    // is not handed out again, whatever process was killed in between.
    int getSysTraceNmb();
    // The counter file's new file while it begins anew: "stan.dat.new".
    static String traceNmbAsidePath();
    // Steps of a draw at which a test may stop its process
    // (setTraceNmbTestHook): just before the record is appended, and once a
    // new file is written aside, before it is renamed over the counter.
    enum class TraceNmbStep { BeforeRecord, RollAside };
    using TraceNmbTestHook = void (*)(TraceNmbStep);
    // Null (the default): no hook.
    static void setTraceNmbTestHook(TraceNmbTestHook hook);

protected:
    // A session kind that keeps its own clock puts its timer in place of the
    // system's.
    void setSessTimer(const Ref<basalt::sys::ATimer>& timer) { m_pTimer = timer; }
    // "sess%06lX-%d" of the creating thread's id and 1.
    static String createSessName();
    // A new receipt of the family with the stored line parsed into it, or
    // an empty reference when none can be made or the line does not parse.
    Ref<prot::base::AReceipt> parseStRecLine(const String& line);

private:
    void initSess();
    Ref<prot::base::AReceipt> findStReceipt(int32_t paramId, const char* value, bool approvedOnly);

    ASessObj* m_pParent = nullptr;
    std::atomic<bool> m_bAsynchMode{false};
    std::atomic<bool> m_bCancelRequest{false};
    std::atomic<bool> m_bSessMark{false};
    std::map<int32_t, int64_t> m_tmOuts;
    std::atomic<int> m_nDlgEnabled{0};
    String m_sStateMsg;
    String m_sFailureCause;
    int32_t m_nFailureCauseCode = 0;
    String m_sSessName;
    std::unique_ptr<basalt::base::GMutex> m_pSessMutex;
    prot::base::AReceipt* m_pReceipt = nullptr;
    ISessRuntime* m_pRtInst = nullptr;
    Ref<basalt::logger::ALogger> m_pLogger;
    Ref<basalt::utils::AMapStringToObj> m_pDataMap;
    Ref<basalt::sys::ASystemTime> m_pStartTime;
    Ref<basalt::sys::ATimer> m_pTimer;
    int32_t m_nSessId = 0;
};

// The properties of the session's runtime; null without a session or without
// a runtime.
basalt::utils::prop::AProperties* rtPropertiesOf(ASessObj* sess);

} // namespace prot::sess
