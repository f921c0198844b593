/*
 * Opens and closes the device that carries the pin-pad exchange. doProtNlkBaseConnect reads the
 * connect time-out and picks one of three openers by the address kind. Each opener creates its
 * device, opens it, connects it where the kind needs that, and passes it to setDevice only after
 * success, so a failed attempt binds nothing. Failures are set on the log scope and returned as
 * false: -1 exception, -2 no address, -3 device not created, -4 not opened, -5 not connected.
 * Exceptions are caught within each of these methods.
 */
#include "prot/impl/pinpad/nlkbase/PrNlkMain.h"

#include "framework/io/DevFactory.h"
#include "framework/io/rs232/DevParRs232.h"
#include "framework/io/tcpip/DevParTcpip.h"
#include "framework/logger/LogHelper.h"
#include "prot/base/ProtOptTable.h"
#include "prot/impl/pinpad/common/ProtPpConnHelper.h"
#include "framework/logger/LogLevels.h"

namespace prot::impl::pinpad::nlkbase {

using basalt::base::GRefPtr;
using basalt::io::ADevPar;
using basalt::io::IDevice;
using basalt::logger::LogHelper;
using prot::base::APrAddr;
using String = basalt::base::string_new<char>;

namespace {

using namespace basalt::logger::levels;

// Request operations for which conRs234 can leave out the restart after a failed connection.
constexpr int32_t OPER_TEST_CONN = 24;
constexpr int32_t OPER_TEST_HOST = 58;

} // namespace

PrNlkMain::PrNlkMain(int32_t protId) : APrNlkBase(protId) {}

PrNlkMain::~PrNlkMain() = default;

bool PrNlkMain::doProtNlkBaseConnect(APrAddr* addr) {
    LogHelper scope(getLoggerPtr(), "PNBM::doProtNlkBaseConnect");
    try {
        if (addr == nullptr) {
            scope.trace(LOG_WARN, "No pin-pad address!");
            scope.setError(-2);
            return false;
        }
        // Only conIp uses this value; conRs234 and conUsb ignore the parameter.
        const int32_t tmout = prot::base::optionInt(getProtOptions(), &prot::base::ProtOptions::m_sTmOutHostConnect,
                                        prot::base::OPT_HOST_CONNECT_TIMEOUT);
        scope.trace(LOG_INFO, "nKind=%d,nTmOut=%d", static_cast<int>(addr->getKind()), static_cast<int>(tmout));
        switch (addr->getKind()) {
            case APrAddr::enAddrKindDevice:
                return conUsb(addr, tmout);
            case APrAddr::enAddrKindTcpip:
                return conIp(addr, tmout);
            // Any kind other than device and TCP/IP is taken as a serial port.
            default:
                return conRs234(addr, tmout);
        }
    } catch (...) {
        scope.setError(-1);
        scope.trace(LOG_FATAL, "Unhandled exception!");
        return false;
    }
}

// Waits RS232_CONNECT_TMOUT (5000) for the connection in place of the configured host time-out.
bool PrNlkMain::conRs234(APrAddr* addr, int32_t) {
    LogHelper scope(getLoggerPtr(), "PNBM::conRs234");
    try {
        if (addr == nullptr) {
            scope.setError(-2);
            return false;
        }
        prot::base::ProtOptions* opts = getProtOptions();
        // The options can be absent; the option's default text then takes the place of the
        // configured one.
        const String noBlock = opts != nullptr ? opts->m_sIsSerDevNoBlk
                                               : String(prot::base::getOptDefault(prot::base::OPT_PROT_SERDEV_ISNOBLK));
        // Only the exact text "0" selects enDevTypeRs232. Any other value, an empty one included,
        // selects the alternative type.
        const int32_t type = noBlock == "0" ? basalt::io::enDevTypeRs232 : basalt::io::enDevTypeRs232Alt;
        scope.trace(LOG_INFO, "nDevType=%d", static_cast<int>(type));
        GRefPtr<IDevice> dev = basalt::io::createDevice(getLogger(), type);
        if (dev.isNull()) {
            scope.setError(-3);
            return false;
        }
        addr->trace(getLoggerPtr());
        // The parameters are default-built; the port is named only in the Connect call below.
        if (!dev->Open(GRefPtr<ADevPar>(new basalt::io::rs232::DevParRs232()))) {
            scope.setError(-4);
            return false;
        }
        // The device is closed before devRestart can run.
        if (!dev->Connect(addr->getAddr(), RS232_CONNECT_TMOUT)) {
            dev->Close();
            const int32_t echoTmOut = prot::base::optionInt(opts, &prot::base::ProtOptions::m_sTmOutEchoTest,
                                                            prot::base::OPT_PROT_SESS_TMOUT_ECHOTEST, ECHO_TEST_TMOUT);
            const int32_t oper = getReqOper();
            scope.trace(LOG_WARN, "Connect failed,nOper=%d,nTmOutEchoTest=%d", static_cast<int>(oper),
                        static_cast<int>(echoTmOut));
            // The restart is left out only for operations 24 and 58 with a non-zero echo-test
            // time-out. Operation 24 with 5000 skips it, operation 24 with 0 restarts, and
            // operation 4 restarts whatever the time-out. The method fails with -5 either way.
            if (!(echoTmOut != 0 && (oper == OPER_TEST_CONN || oper == OPER_TEST_HOST)))
                devRestart();
            scope.setError(-5);
            return false;
        }
        setDevice(dev);
        return true;
    } catch (...) {
        scope.setError(-1);
        scope.trace(LOG_FATAL, "Unhandled exception!");
        return false;
    }
}

// Has no Connect step: the address goes into the device parameters, and an opened device counts as
// connected.
bool PrNlkMain::conUsb(APrAddr* addr, int32_t) {
    LogHelper scope(getLoggerPtr(), "PNBM::conUsb");
    try {
        if (addr == nullptr) {
            scope.setError(-2);
            return false;
        }
        GRefPtr<IDevice> dev = basalt::io::createDevice(getLogger(), basalt::io::enDevTypeUsb);
        if (dev.isNull()) {
            scope.setError(-3);
            return false;
        }
        // Success is judged by isOpened, not by the result of Open.
        dev->Open(ProtPpConnHelper::usbDevPar(addr));
        if (dev->isOpened()) {
            setDevice(dev);
            return true;
        }
        scope.trace(LOG_WARN, "USB device not opened!");
        scope.setError(-4);
        return false;
    } catch (...) {
        scope.setError(-1);
        scope.trace(LOG_FATAL, "Unhandled exception!");
        return false;
    }
}

bool PrNlkMain::conIp(APrAddr* addr, int32_t tmout) {
    LogHelper scope(getLoggerPtr(), "PNBM::conIp");
    try {
        if (addr == nullptr) {
            scope.setError(-2);
            return false;
        }
        GRefPtr<IDevice> dev = basalt::io::createDevice(getLogger(), basalt::io::enDevTypeTcpCli);
        if (dev.isNull()) {
            scope.setError(-3);
            return false;
        }
        // As with the serial line, the parameters carry no address; it is passed to Connect
        // together with the configured time-out.
        dev->Open(GRefPtr<ADevPar>(new basalt::io::tcpip::DevParTcpip()));
        if (!dev->isOpened()) {
            scope.setError(-4);
            return false;
        }
        addr->trace(getLoggerPtr());
        if (dev->Connect(addr->getAddr(), tmout)) {
            setDevice(dev);
            return true;
        }
        // The device error is read before Close, so the trace shows the state the connection
        // attempt left.
        scope.trace(LOG_WARN, "Connect failed,nErr=%d", static_cast<int>(dev->getError()));
        dev->Close();
        scope.setError(-5);
        return false;
    } catch (...) {
        scope.setError(-1);
        scope.trace(LOG_FATAL, "Unhandled exception!");
        return false;
    }
}

// Returns false on every path, so the result says nothing about success; the trace of isOpened
// shows whether the device really closed. m_pDevice keeps its reference afterwards.
bool PrNlkMain::doProtNlkBaseDisconnect() {
    LogHelper scope(getLoggerPtr(), "PNBM::doProtNlkBaseDisconnect");
    try {
        // Nothing is bound when no opener has succeeded, and the call then does nothing.
        if (!m_pDevice.isNull()) {
            m_pDevice->Disconnect();
            m_pDevice->Close();
            const bool open = m_pDevice->isOpened();
            scope.trace(LOG_INFO, "isOpened=%d", open ? 1 : 0);
        }
    } catch (...) {
        scope.setError(-1);
        scope.trace(LOG_FATAL, "Unhandled exception!");
    }
    return false;
}

} // namespace prot::impl::pinpad::nlkbase
