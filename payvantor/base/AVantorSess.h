// The payment-session layer: the request object of the current request, the
// bridge to the runtime's asynchronous status, the transaction-record file,
// the settlement files and two small text services.
#pragma once

#include <cstdint>

#include "framework/base/GBaseObj.h"
#include "framework/base/string_new.h"
#include "prot/base/AReceipt.h"
#include "prot/base/APrEvent.h"
#include "prot/impl/ecr/EcrDataRequest.h"
#include "prot/sess/ASessObj.h"

namespace basalt::logger {
class LogHelper;
}

namespace vantor::base {

class AVantorSess : public prot::sess::ASessObj {
public:
    using String = basalt::base::string_new<char>;
    using EcrDataRequest = prot::impl::ecr::EcrDataRequest;

    static constexpr const char CLASS_NAME[] = "AVantorSess";
    const char* getClassName() const override { return CLASS_NAME; }
    // Separator of the menu items of convertToMenu.
    static constexpr const char m_pszDelim[] = "\r";
    static constexpr int MENU_MAX_ITEMS = 7;

    explicit AVantorSess(prot::sess::ISessRuntime* runtime);
    ~AVantorSess() override;

    // Answers "AVantorSess" with the object; other names as the base does.
    basalt::base::IGUnk* getInterface(const char* name) override;

    // ---- slots of the session object implemented here
    String setAsynchSessNewState(prot::base::EnPrefAsynState prefix, prot::base::EnIngProtLevel level,
                                 const char* text) override;
    String setAsynchSessRecImage(const char* text) override;
    basalt::base::GRefPtr<prot::base::AReceipt> createSessReceipt() override = 0;
    int validateTelNmb(const String& number) override;

    // ---- further slots
    // The "EcrDataRequest" entry of the data map (borrowed), or null.
    virtual EcrDataRequest* getRequestObj();
    // Operation code of the request object; 0 without one.
    virtual int getRequestId();
    virtual String getReceiptFileName();
    virtual String getResulFileName();

    // ---- request object
    // Keeps the event that the family session accepted (may be null).
    void setNewRequestEvent(prot::base::APrEvent* event);
    prot::base::APrEvent* getNewRequestEvent() const { return m_pEvNewReq.get(); }
    // A new request object for the protocol id of the kept event (owned by
    // the caller), or null. An id the library does not read still gets the
    // simple request object, and 985 goes to the session error handler.
    basalt::base::GRefPtr<EcrDataRequest> getCreateRequest();
    // Whether the kept event carries a protocol id of the library's table
    // (false without an event).
    bool hasKnownProtocol() const;

    // ---- transaction-record and settlement files
    // Appends the receipt's parameter line and CR LF in one write, as
    // pv::appendWhole does under the file's append lock, which every writer
    // of the file takes: what a torn write left after the last whole record
    // is cut off first, and a record that cannot be written whole is taken
    // back, which takes back no other register's record. Both are said in
    // the log (the file and the reason). The file's record lock
    // (getRecordFileLock) is held throughout, so that no record goes into
    // the records a settlement takes out. False only after an exception.
    bool saveStReceipt(prot::base::AReceipt* receipt);
    // A test's hook, called by saveStReceipt just before it appends the
    // record (the file's record lock held), with the file's path; null
    // (the default) calls nothing.
    using RecordTestHook = void (*)(const std::string& file);
    static void setRecordTestHook(RecordTestHook hook);
    // Deletes the transaction-record file; true when it is absent afterwards.
    bool clearStReceipt();
    // Collects the settlement records into the session receipt. The first
    // call of a settlement takes the records out of the transaction-record
    // file in one step under its lock (renamed to settlCopyName), so that a
    // record appended afterwards goes to a new file and is neither counted
    // nor removed by this settlement; the records are read from that copy,
    // again on a later call until endSettlement. A copy that an earlier
    // settlement left (its process ended inside it) is not counted: it is
    // kept for the operator (renamed "<copy>.<date>-<time>") and said in the
    // log. From the taking out to endSettlement the settlement holds the
    // file's "settlement" lock: another register's settlement waits.
    bool parseSettlFile();
    // How a settlement ended for the records it took out.
    enum class SettlEnd {
        Settled,     // approved and reported: the copy is removed
        Declined,    // not approved: the records go back ahead of those appended since
        Unreported,  // approved without its report: the copy is kept for the operator
    };
    void endSettlement(SettlEnd how);
    // The copy of the records a settlement took out: "<file>.settl".
    static String settlCopyName(const String& file);
    // Writes the settlement report and the receipt image to their files.
    bool createStSettlReceiptImage();
    // Appends the text to a settlement file; when it cannot be written logs
    // "Error open file %s!" (info) when it did not open, and the path and the
    // reason (error), sets the scope's error to errorCode and answers false.
    bool appendSettlFile(const String& file, const String& text, basalt::logger::LogHelper& lh, int errorCode);
    void delExpiredSettlFiles();
    String getRepSettlFullFileName();
    String getDbRepSettlFullFileName();

    // ---- text services
    // The text split at m_pszDelim into at most seven numbered lines.
    String convertToMenu(const char* text);

protected:
    // The file steps of createStSettlReceiptImage after the report is made:
    // the report stored as the receipt image of the current status and
    // appended to the settlement report file (false, scope error -1, when
    // that fails), delExpiredSettlFiles, the session receipt's image appended
    // to the daily settlement file (false, scope error -2, when that fails);
    // true otherwise.
    bool storeSettlReport(const String& report, basalt::logger::LogHelper& lh);
    // A path of the directory option "prot.db.dsn" and the file name.
    String buildDbPath(const char* fileName, const char* logTitle);

private:
    // Moves the copy to a name of its own beside it for the operator.
    void keepSettlCopy(const String& copy, const char* why, basalt::logger::LogHelper& lh);

    basalt::base::GRefPtr<prot::base::APrEvent> m_pEvNewReq;
    // Whether this settlement took the records out (its copy is there),
    // and the lock it holds from then to its end, which keeps another
    // register's settlement from taking that copy for a left one.
    bool m_bSettlTaken = false;
    basalt::base::GMutex* m_pSettling = nullptr;
};

} // namespace vantor::base
