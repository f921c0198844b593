/*
 * Carries out one pin pad request over TCP: it sends a fixed command chosen by the request's
 * operation and counts the bytes that come back without interpreting them. execProtocol binds the
 * session, opens the dialog and calls runSteps, which goes through connect, send, disconnect and
 * end for as long as the session continues. The device set in the connect step stays in the
 * object, so the send step and closeDevice work on the same one. Failures are reported to the
 * session through sessErrHandler and do not show in the return value.
 */
#include "prot/impl/pinpad/yarus/ProtYarusP2100.h"

#include "framework/io/DevFactory.h"
#include "framework/io/IDevice.h"
#include "framework/io/tcpip/DevParTcpip.h"
#include "framework/logger/LogHelper.h"
#include "framework/signals/IGSubject.h"
#include "prot/base/ProtOptTable.h"
#include "prot/impl/ecr/EcrDataParams.h"
#include "prot/impl/ecr/EcrDataRequest.h"
#include "prot/impl/pinpad/common/ProtPpDlgHelper.h"
#include "prot/io/tcpip/ProtAddrTcpip.h"
#include "prot/sess/ASessObj.h"
#include "framework/logger/LogLevels.h"

namespace prot::impl::pinpad::yarus::P2100 {

using basalt::base::GRefPtr;
using basalt::io::IDevice;
using basalt::logger::LogHelper;
using prot::base::ProtOptions;
using prot::base::optionInt;
using prot::sess::ASessObj;
using String = basalt::base::string_new<char>;

namespace {

using namespace basalt::logger::levels;

// Selects the echo test time-out for the session timer. The operation has no row in the command
// table, so its run connects and disconnects without sending anything.
constexpr int32_t OPER_ECHO_TEST = 24;

// Each command: a two-byte big-endian count of what follows, 96 F2, then
// items of tag, length and value.
constexpr unsigned char CMD_PURCHASE[] = {
    0x00, 0x1E, 0x96, 0xF2,
    0x01, 0x03, 'P', 'U', 'R',
    0x02, 0x01, '1',
    0x03, 0x04, '0', '0', '0', '1',
    0x04, 0x05, '0', '0', '1', '0', '0',
    0x1C, 0x02, 'r', 'u',
    0x08, 0x01, 0xC0};
// The count 0x1A is 26: two bytes for 96 F2 and 5 + 3 + 6 + 3 + 4 + 3 for the items, each with its
// tag and length. A longer or shorter value changes both its own length byte and this count.
constexpr unsigned char CMD_SETTLEMENT[] = {
    0x00, 0x1A, 0x96, 0xF2,
    0x01, 0x03, 'S', 'R', 'V',
    0x02, 0x01, '1',
    0x03, 0x04, '0', '0', '0', '1',
    0x1A, 0x01, '8',
    0x1C, 0x02, 'r', 'u',
    0x08, 0x01, 0xC0};
// Has no 1A item and carries 0003 in item 03, where the other commands have 0001; its count is 23.
constexpr unsigned char CMD_WORK_KEY[] = {
    0x00, 0x17, 0x96, 0xF2,
    0x01, 0x03, 'K', 'C', 'H',
    0x02, 0x01, '1',
    0x03, 0x04, '0', '0', '0', '3',
    0x1C, 0x02, 'r', 'u',
    0x08, 0x01, 0xC0};
// Differs from the settlement command only in the value of item 1A, which is C here and 8 there.
constexpr unsigned char CMD_ADMIN_MENU[] = {
    0x00, 0x1A, 0x96, 0xF2,
    0x01, 0x03, 'S', 'R', 'V',
    0x02, 0x01, '1',
    0x03, 0x04, '0', '0', '0', '1',
    0x1A, 0x01, 'C',
    0x1C, 0x02, 'r', 'u',
    0x08, 0x01, 0xC0};

// Checks at compile time that the leading count covers everything after itself: the purchase
// command has 32 bytes and a count of 0x1E, that is 30. The size test comes first so that the
// second byte is not read from a shorter array.
template <size_t N>
constexpr bool countMatches(const unsigned char (&cmd)[N]) {
    return N >= 2 && static_cast<size_t>(cmd[0] * 256 + cmd[1]) == N - 2;
}
// An edit that changes a command's size without its count stops the build here.
static_assert(sizeof(CMD_PURCHASE) == 32 && countMatches(CMD_PURCHASE), "purchase command");
static_assert(sizeof(CMD_SETTLEMENT) == 28 && countMatches(CMD_SETTLEMENT), "settlement command");
static_assert(sizeof(CMD_WORK_KEY) == 25 && countMatches(CMD_WORK_KEY), "working-key command");
static_assert(sizeof(CMD_ADMIN_MENU) == 28 && countMatches(CMD_ADMIN_MENU), "administrator-menu command");

// Keyed by the request's operation. The search takes the first match, so an operation must not
// appear twice.
constexpr StYarusCmd s_arrYarusCmds[] = {
    {1, CMD_PURCHASE, sizeof(CMD_PURCHASE)},
    {4, CMD_SETTLEMENT, sizeof(CMD_SETTLEMENT)},
    {5, CMD_WORK_KEY, sizeof(CMD_WORK_KEY)},
    {29, CMD_ADMIN_MENU, sizeof(CMD_ADMIN_MENU)},
};

struct StStepName {
    int32_t nStep;
    const char* sName;
};
// The first row doubles as the answer for an unknown step, so it has to stay first.
constexpr StStepName s_arrStepNames[] = {
    {ProtYarusP2100::enYarusStepNotDef, "Not def!"},
    {ProtYarusP2100::enYarusStepInitial, "Initial"},
    {ProtYarusP2100::enYarusStepConnect, "Connect device"},
    {ProtYarusP2100::enYarusStepSendCmd, "Send command"},
    {ProtYarusP2100::enYarusStepDisconnect, "Disconnect device"},
    {ProtYarusP2100::enYarusStepEndTrans, "End transaction"},
};

} // namespace

// Null means the operation has no command, and the send step is then passed over. A found row lies
// in a constant table and is not to be freed.
const StYarusCmd* findYarusCmd(int32_t ecrOper) {
    for (const StYarusCmd& cmd : s_arrYarusCmds) {
        if (cmd.nEcrOper == ecrOper)
            return &cmd;
    }
    return nullptr;
}

const char* ProtYarusP2100::getStepName(int32_t step) {
    for (const StStepName& row : s_arrStepNames) {
        if (row.nStep == step)
            return row.sName;
    }
    return s_arrStepNames[0].sName;
}

ProtYarusP2100::ProtYarusP2100(int32_t protId) : AProtYarusBase(protId) {}

ProtYarusP2100::~ProtYarusP2100() = default;

bool ProtYarusP2100::initInstance(ASessObj* sess) {
    // The logger is taken from the session passed in, because the object is not bound to it until
    // the base call below, and the handler at the end must be able to log if that call throws.
    basalt::logger::ALogger* log = sess != nullptr ? sess->getLoggerPtr() : getLoggerPtr();
    try {
        if (log != nullptr)
            log->trace(LOG_INFO, "ProtYarusP2100::initInstance(),enter");
        AProtYarusBase::initInstance(sess);
        if (getLoggerPtr() != nullptr)
            getLoggerPtr()->trace(LOG_INFO, "ProtYarusP2100::initInstance(),exit,Ok");
        return true;
    } catch (...) {
        if (log != nullptr) {
            log->trace(LOG_FATAL, "ProtYarusP2100::initInstance(),Unhandled exception");
            log->trace(LOG_ERROR, "ProtYarusP2100::initInstance(),exit,false");
        }
        return false;
    }
}

// Takes one event off the subject's queue and drops it, as the run does not react to events.
// Exceptions are held here so they do not reach the subject that is notifying.
void ProtYarusP2100::update(basalt::signals::IGSubject* subject) {
    try {
        if (subject == nullptr || subject->isEventQueueEmpty())
            return;
        GRefPtr<basalt::signals::GSubjEvent> event;
        subject->getEvent(event);
    } catch (...) {
        if (getLoggerPtr() != nullptr)
            getLoggerPtr()->trace(LOG_FATAL, "ProtYarusP2100::update,Unhandled exception!");
    }
}

bool ProtYarusP2100::execProtocol() {
    LogHelper scope(getLoggerPtr(), "ProtYarusP2100::execProtocol()");
    ASessObj* sess = getSess();
    // With no session there is nobody to report to, so the failure goes only to the log scope.
    if (sess == nullptr) {
        scope.trace(LOG_ERROR, "No session bound!");
        scope.setError(-2);
        return false;
    }
    try {
        // Both observer links are dropped however the run ends.
        prot::base::ProtSessBinding binding(this, sess);
        // Code 0 is reported before anything below can fail, so a failure code always comes after
        // it.
        sess->sessErrHandler(0, 0, nullptr);
        ProtOptions* opts = getProtOptions();
        if (opts != nullptr)
            opts->traceData(getLoggerPtr());
        const bool show = optionInt(opts, &ProtOptions::m_sUiDlgPinpad, prot::base::OPT_UI_DLG_PINPAD) != 0;
        const bool topMost = optionInt(opts, &ProtOptions::m_sUiTypeTopmost, prot::base::OPT_UI_TYPE_TOPMOST) != 0;
        scope.trace(LOG_INFO, "bIsDlgShow=%s!", show ? "true" : "false");
        ProtPpDlgHelper dialog(sess, show, topMost);
        // Leaves before runSteps, so no connection is tried without the dialog object. The binding
        // is still undone on the way out.
        if (!dialog.isUiOpened()) {
            sess->sessErrHandler(981, 2, "ProtIngDlgHelper not opened!");
            scope.trace(LOG_ERROR, "Exit,1,false");
            return false;
        }
        runSteps();
        // The loop may stop before its disconnect step when the session ends early, so the device
        // is closed here as well. After a full run it is already closed and this does nothing.
        closeDevice();
        scope.trace(LOG_INFO, "Exit,1,Ok");
    } catch (...) {
        // The dialog and the binding were created inside the try block, so both are already
        // destroyed when the device is closed and 981 is reported.
        closeDevice();
        scope.trace(LOG_FATAL, "Unhandled exception!");
        scope.setError(-1);
        sess->sessErrHandler(981, 4, nullptr);
    }
    // A normal run ends here with false too; the outcome is what the session was told through
    // sessErrHandler.
    return false;
}

// Does nothing for a null or unopened device, so it can be called repeatedly and from each way
// out. The device object itself is kept.
void ProtYarusP2100::closeDevice() {
    if (!m_pDevice.isNull() && m_pDevice->isOpened()) {
        m_pDevice->Disconnect();
        m_pDevice->Close();
    }
}

// Needs a bound session, which execProtocol has checked. Each step names its successor before it
// does its work, so leaving a step early on a failure still moves on, and isContinue decides
// whether the next step runs.
void ProtYarusP2100::runSteps() {
    LogHelper scope(getLoggerPtr(), "ProtYarusP2100::runSteps", false, false);
    ASessObj* sess = getSess();
    ProtOptions* opts = getProtOptions();
    // Only the presence of the parameters is checked. The pin pad's address comes from the
    // options, and the report does not leave the method by itself.
    if (sess->getSessData(prot::impl::ecr::EcrDataParams::CLASS_NAME).isNull())
        sess->sessErrHandler(981, 3, nullptr);
    GRefPtr<prot::impl::ecr::EcrDataRequest> request =
        dynamic_cast<prot::impl::ecr::EcrDataRequest*>(sess->getSessData(prot::impl::ecr::EcrDataRequest::CLASS_NAME).get());
    // A missing request, or session data of another type, gives operation 0, which has no command,
    // so nothing is sent for it.
    const int32_t oper = request.isNull() ? 0 : request->getReqType();

    int32_t total = optionInt(opts, &ProtOptions::m_sTmOutTotalSession, prot::base::OPT_PROT_SESS_TMOUT_TOTAL);
    if (oper == OPER_ECHO_TEST) {
        // The echo test's own time-out replaces the total one unless it is 0: with a total of 90
        // and an echo value of 0 the timer stays at 90.
        const int32_t echo =
            optionInt(opts, &ProtOptions::m_sTmOutEchoTest, prot::base::OPT_PROT_SESS_TMOUT_ECHOTEST, ECHO_TEST_TMOUT);
        if (echo != 0)
            total = echo;
    }
    // Negative values are raised to 0 first, since the cast would turn -1 into 4294967295.
    sess->startSessTimer(static_cast<uint32_t>(total > 0 ? total : 0));

    int32_t step = enYarusStepInitial;
    int32_t logged = enYarusStepNotDef;
    bool done = false;
    // Cleared so that a run ending before the send step does not keep the count of an earlier one.
    m_nRecvCount = 0;
    while (!done && sess->isContinue()) {
        // Prints the banner once per step; the not-defined start value makes the first step print
        // as well.
        if (step != logged) {
            scope.trace(LOG_INFO, "*************************************************");
            scope.trace(LOG_INFO, "********[%s]", getStepName(step));
            scope.trace(LOG_INFO, "*************************************************");
            logged = step;
        }
        switch (step) {
            case enYarusStepInitial:
                step = enYarusStepConnect;
                break;
            case enYarusStepConnect: {
                step = enYarusStepSendCmd;
                GRefPtr<IDevice> dev = basalt::io::createDevice(getLogger(), basalt::io::enDevTypeTcpCli);
                if (dev.isNull()) {
                    sess->sessErrHandler(999, 4, nullptr);
                    break;
                }
                setDevice(dev);
                if (!dev->isOpened())
                    dev->Open(GRefPtr<basalt::io::ADevPar>(new basalt::io::tcpip::DevParTcpip()));
                if (!dev->isOpened()) {
                    sess->sessErrHandler(999, 4, nullptr);
                    break;
                }
                const String host = prot::base::optionText(opts, &ProtOptions::m_sYarusHost, prot::base::OPT_PROT_PINPAD_YARUS_HOST);
                int32_t port = optionInt(opts, &ProtOptions::m_sYarusPort, prot::base::OPT_PROT_PINPAD_YARUS_PORT);
                // Port 0, a negative one or 70000 gives way to the default, while 1 and 65535 are
                // still accepted.
                if (port <= 0 || port > 65535) {
                    scope.trace(LOG_WARN, "Port %d out of range, %d taken!", static_cast<int>(port),
                                static_cast<int>(DEFAULT_PORT));
                    port = DEFAULT_PORT;
                }
                scope.trace(LOG_INFO, "Pin pad %s:%d", host.c_str(), static_cast<int>(port));
                GRefPtr<prot::io::tcpip::ProtAddrTcpip> addr(new prot::io::tcpip::ProtAddrTcpip(host.c_str(), port));
                dev->Connect(addr->getAddr(), CONNECT_TMOUT);
                // Success is judged by the state of the device after the call, not by what Connect
                // returns.
                if (!dev->isConnected())
                    sess->sessErrHandler(999, 5, nullptr);
                break;
            }
            case enYarusStepSendCmd: {
                step = enYarusStepDisconnect;
                const StYarusCmd* cmd = findYarusCmd(oper);
                // Covers an operation without a command and a device that could not be created;
                // both go straight on to the disconnect step.
                if (cmd == nullptr || m_pDevice.isNull())
                    break;
                scope.dumpLevel(LOG_TRACE, "SL->", cmd->pBytes, static_cast<int>(cmd->nSize), 0);
                const int32_t sent = m_pDevice->Send(cmd->pBytes, static_cast<int32_t>(cmd->nSize), SEND_TMOUT);
                scope.trace(LOG_INFO, "nCounter1=%d", static_cast<int>(sent));
                // Bytes are read one at a time, and the first negative result, such as when no
                // further byte comes, ends the count.
                int32_t count = 0;
                // Counted while the session goes on: a pin pad that keeps
                // sending does not hold the request.
                while (sess->isContinue() && m_pDevice->RecvByte(RECV_BYTE_TMOUT) >= 0)
                    ++count;
                m_nRecvCount = count;
                scope.trace(LOG_INFO, "nCounter2=%d", static_cast<int>(count));
                break;
            }
            case enYarusStepDisconnect:
                step = enYarusStepEndTrans;
                // Closed within the loop, before the end step; the later call in execProtocol then
                // finds nothing open.
                closeDevice();
                break;
            // An unexpected step value ends the loop as well, instead of going round until the
            // session stops.
            case enYarusStepEndTrans:
            default:
                done = true;
                break;
        }
    }
}

} // namespace prot::impl::pinpad::yarus::P2100
