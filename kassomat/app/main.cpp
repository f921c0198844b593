// kassomat: the demonstration cash-register program. Shows its main dialog on
// a terminal (its own, or the one UI_TTY names), or runs it without a screen
// under a script (--script <file>).
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "kassomat/EcrSimpleDlg.h"
#include "kassomat/KassoScript.h"
#include "kassomat/KassoTlsApp.h"
#include "kassomat/VantorApi.h"
#include "platform/pv_process.h"

namespace {

int usage()
{
    std::fprintf(stderr, "usage: kassomat [--script <file>] [--qr-any]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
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
        script = std::make_unique<kassomat::KassoScript>(std::move(commands), std::cout);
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
        if (script) {
            kassomat::EcrSimpleDlg* d = dlg.get();
            kassomat::KassoScript* s = script.get();
            d->setMessageHook([d, s](pv::dlg::Msg& m) { return s->handle(*d, m); });
            kassomat::CDialog::setShowHook([d, s](kassomat::CDialog& shown) {
                if (&shown == d)
                    s->start(*d);
            });
        }
        return dlg;
    });
    app.InitInstance();
    return 0;
}
