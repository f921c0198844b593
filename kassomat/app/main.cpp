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

const char* const kUsage = "usage: kassomat [--help] [--script <file>] [--qr-any]\n";

// A command line the program cannot take: the usage on standard error.
int usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

// A hang-up (the terminal closed), a termination or an interrupt ends the
// program as its exit button does: the run under way is cancelled, the
// session released, and the payment library unloads at the exit, which
// removes the shared locks it made. One thread waits for the signals, which
// every other thread keeps blocked; it notes the first and asks the dialog
// once to close. Signals that follow (a burst, or the hang-up of a terminal
// that closes afterwards) change nothing. The dialog leaves the signals'
// reach before any of it is destroyed (setDialog(nullptr) waits for a request
// under way), so no signal ever reaches a dialog that is gone.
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

    // The dialog that a signal closes; null before it is destroyed.
    void setDialog(kassomat::EcrSimpleDlg* dlg)
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_dlg = dlg;
        closeOnce();
    }
    // The program is to end for the signal.
    void ended(int sig)
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_signal.load() == 0)
            m_signal.store(sig);
        closeOnce();
    }
    // The signal that ended the program, 0 for none.
    int signal() const { return m_signal.load(); }

private:
    // Under m_lock.
    void closeOnce()
    {
        if (m_dlg != nullptr && m_signal.load() != 0 && !m_closeAsked) {
            m_closeAsked = true;
            m_dlg->requestClose();
        }
    }

    sigset_t m_set;
    std::thread m_waiter;
    std::atomic<bool> m_done{false};
    std::atomic<int> m_signal{0};
    std::mutex m_lock;
    kassomat::EcrSimpleDlg* m_dlg = nullptr;
    bool m_closeAsked = false;
};

// The main dialog, which takes itself out of the signals' reach first thing
// when it is destroyed.
class MainDialog : public kassomat::EcrSimpleDlg {
public:
    MainDialog(kassomat::VantorApi& api, const std::string& program, EndSignals& signals)
        : EcrSimpleDlg(api, program), m_signals(signals)
    {
    }
    ~MainDialog() override { m_signals.setDialog(nullptr); }

private:
    EndSignals& m_signals;
};

} // namespace

int main(int argc, char** argv)
{
    // Before any other thread starts, so that every thread inherits the mask.
    EndSignals signals;
    std::string scriptFile;
    for (int i = 1; i < argc; ++i) {
        // Help that was asked for: the usage on standard output, and nothing else.
        if (std::strcmp(argv[i], "--script") == 0)
            ++i;
        else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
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
        auto dlg = std::make_unique<MainDialog>(api, program, signals);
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
    // ends the program as the hang-up signal does: it sends the program that
    // signal. The terminal's reader may call this at any time until the
    // process ends, so it touches nothing that main owns.
    pv::dlg::term::setHangUpHandler([] { ::kill(::getpid(), SIGHUP); });
    app.InitInstance();
    pv::dlg::term::setHangUpHandler(nullptr);
    kassomat::CDialog::setShowHook(nullptr);
    if (signals.signal() != 0)
        return 128 + signals.signal();
    return script && script->failed() ? 1 : 0;
}
