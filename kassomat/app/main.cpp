// kassomat: the demonstration cash-register program. Shows its main dialog on
// a terminal (its own, or the one UI_TTY names), or runs it without a screen
// under a script (--script <file>).
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "kassomat/EcrSimpleDlg.h"
#include "kassomat/KassoScript.h"
#include "kassomat/KassoTlsApp.h"
#include "kassomat/VantorApi.h"
#include "platform/dialog/pv_dlg_terminal.h"
#include "platform/pv_process.h"

namespace {

int usage()
{
    std::fprintf(stderr, "usage: kassomat [--script <file>] [--qr-any]\n");
    return 2;
}

// A hang-up (the terminal closed), a termination or an interrupt ends the
// program as its exit button does: the run under way is cancelled, the
// session released, and the payment library unloads at the exit, which
// removes the shared locks it made. One thread waits for the signals, which
// every other thread keeps blocked.
class EndSignals {
public:
    EndSignals()
    {
        sigemptyset(&m_set);
        for (int sig : {SIGHUP, SIGTERM, SIGINT})
            sigaddset(&m_set, sig);
        pthread_sigmask(SIG_BLOCK, &m_set, nullptr);
        m_waiter = std::thread([this] {
            int sig = 0;
            while (sigwait(&m_set, &sig) == 0 && !m_done.load())
                ended(sig);
        });
    }
    ~EndSignals()
    {
        m_done = true;
        pthread_kill(m_waiter.native_handle(), SIGTERM);
        m_waiter.join();
    }

    // The dialog that a signal closes; null once it has ended.
    void setDialog(kassomat::EcrSimpleDlg* dlg)
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_dlg = dlg;
        if (dlg != nullptr && m_signal.load() != 0)
            dlg->requestClose();
    }
    // The program is to end for the signal.
    void ended(int sig)
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_signal.load() == 0)
            m_signal.store(sig);
        if (m_dlg != nullptr)
            m_dlg->requestClose();
    }
    // The signal that ended the program, 0 for none.
    int signal() const { return m_signal.load(); }

private:
    sigset_t m_set;
    std::thread m_waiter;
    std::atomic<bool> m_done{false};
    std::atomic<int> m_signal{0};
    std::mutex m_lock;
    kassomat::EcrSimpleDlg* m_dlg = nullptr;
};

} // namespace

int main(int argc, char** argv)
{
    // Before any other thread starts, so that every thread inherits the mask.
    EndSignals signals;
    std::string scriptFile;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--script") == 0 && i + 1 < argc)
            scriptFile = argv[++i];
        else if (std::strcmp(argv[i], "--qr-any") == 0)
            kassomat::worker::setQrListenAny(true);
        else
            return usage();
    }

    std::unique_ptr<kassomat::KassoScript> script;
    if (!scriptFile.empty()) {
        std::ifstream in(scriptFile, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "kassomat: cannot read %s\n", scriptFile.c_str());
            return 2;
        }
        std::stringstream text;
        text << in.rdbuf();
        std::vector<kassomat::ScriptCommand> commands;
        std::string error;
        if (!kassomat::parseKassoScript(text.str(), commands, &error)) {
            std::fprintf(stderr, "kassomat: %s: %s\n", scriptFile.c_str(), error.c_str());
            return 2;
        }
        script = std::make_unique<kassomat::KassoScript>(std::move(commands), std::cout, std::cerr, scriptFile);
    } else {
        std::string tty;
        if (!pv::envGet("UI_TTY", &tty)) {
            const char* own = isatty(STDIN_FILENO) ? ttyname(STDIN_FILENO) : nullptr;
            if (own == nullptr) {
                std::fprintf(stderr, "kassomat: no terminal; set UI_TTY or give --script\n");
                return 2;
            }
            pv::envPut((std::string("UI_TTY=") + own).c_str());
        }
    }

    kassomat::VantorFunctionApi api(kassomat::linkedVantorFunctions());
    const std::string program = pv::executablePath().empty() ? std::string(argv[0]) : pv::executablePath();
    kassomat::KassoTlsApp& app = kassomat::KassoTlsApp::instance();
    app.setMainDialogFactory([&]() -> std::unique_ptr<kassomat::CDialog> {
        auto dlg = std::make_unique<kassomat::EcrSimpleDlg>(api, program);
        kassomat::EcrSimpleDlg* d = dlg.get();
        kassomat::KassoScript* s = script.get();
        if (s != nullptr)
            d->setMessageHook([d, s](pv::dlg::Msg& m) { return s->handle(*d, m); });
        kassomat::CDialog::setShowHook([d, s, &signals](kassomat::CDialog& shown) {
            if (&shown != d)
                return;
            signals.setDialog(d);
            if (s != nullptr)
                s->start(*d);
        });
        return dlg;
    });
    // A terminal that hangs up without a signal (one that UI_TTY names)
    // ends the program as the hang-up signal does.
    pv::dlg::term::setHangUpHandler([&signals] { signals.ended(SIGHUP); });
    app.InitInstance();
    signals.setDialog(nullptr);
    pv::dlg::term::setHangUpHandler(nullptr);
    kassomat::CDialog::setShowHook(nullptr);
    if (signals.signal() != 0)
        return 128 + signals.signal();
    return script && script->failed() ? 1 : 0;
}
