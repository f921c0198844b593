// The main dialog on a UI thread of its own, against the stand-in payment
// library linked in the real one's place; the test reaches the dialog through
// calls posted to its loop.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kassomat/EcrSimpleDlg.h"
#include "kassomat/OperationTables.h"
#include "platform/dialog/pv_dlg_services.h"
#include "testing/support/DialogScriptsCleared.h"
#include "testing/support/PropertiesKept.h"
#include "testing/support/TempFiles.h"
#include "testing/vantor_standin/vantor_standin_ctl.h"

namespace kastest {

using namespace kassomat;


constexpr uint32_t WM_TEST_CALL = 1499;

const char* const kCfg =
    "vantor.pinpad.type = ipp320\n"
    "vantor.pinpad.line.type = ip\n"
    "vantor.pinpad.port = COM1\n"
    "vantor.pinpad.baudrate = 115200\n"
    "vantor.pinpad.tid.0 = T1\n"
    "vantor.pinpad.line.ip = 127.0.0.1\n"
    "vantor.pinpad.line.port = 8888\n"
    "vantor.pinpad.1s.standart = 4000\n"
    "prot.sess.tmout.total = 1\n"
    "vantor.pinpad.timeout = 2\n"
    "vantor.pinpad.recv.tmout = 3\n"
    "host.timeout = 4\n";

class MainDialog : public ::testing::Test {
protected:
    // The dialog services' scripts, the pin-pad family and the properties
    // (the dialog sets its log file there) are the process's: each test
    // starts without scripts and leaves the family and the properties as it
    // found them.
    pvtest::PropertiesKept props;
    pvtest::DialogScriptsCleared dialogs;
    const int32_t savedFamily = getPinpadFamily();
    pvtest::TempDir dir{"kassomat_dlg"};
    pvtest::CwdGuard cwd{dir.path};
    VantorFunctionApi api{linkedVantorFunctions()};
    std::unique_ptr<EcrSimpleDlg> dlg;
    std::thread ui;

    void script(const std::string& text) { vantor_standin::writeScript(dir.path, text); }
    std::vector<vantor_standin::Call> journal() { return vantor_standin::readJournal(dir.path); }
    int count(const std::string& function)
    {
        const auto calls = journal();
        return static_cast<int>(std::count_if(calls.begin(), calls.end(),
                                              [&](const auto& c) { return c.function == function; }));
    }

    // Starts the dialog on its own thread and waits until its loop runs.
    void open(const std::string& cfg = kCfg)
    {
        pvtest::putFile(dir.at("payvantor.cfg"), cfg);
        // The stand-in journals into the directory of the last configuration
        // path it was given, and before the first one into the directory of
        // the test program as it was named at its start, relative to the
        // working directory then: the release the dialog makes before its
        // first session landed in this test's journal or elsewhere, as the
        // working directory and the tests run before had it. Point the
        // stand-in at this test's directory and start the journal afresh, so
        // that every call of the dialog lands there.
        api.vaInitInstance(dir.at("payvantor.cfg").c_str());
        std::remove(vantor_standin::journalPath(dir.path).c_str());
        std::promise<void> made;
        ui = std::thread([this, &made] {
            dlg = std::make_unique<EcrSimpleDlg>(api, "/opt/kassa/kassomat.exe");
            dlg->setMessageHook([](pv::dlg::Msg& m) {
                if (m.message != WM_TEST_CALL)
                    return false;
                (*reinterpret_cast<std::function<void()>*>(m.lParam))();
                return true;
            });
            made.set_value();
            dlg->DoModal();
        });
        made.get_future().wait();
        call([] {});
    }

    // Runs fn on the dialog's thread and waits for it.
    void call(const std::function<void()>& fn)
    {
        std::mutex mu;
        std::condition_variable cv;
        bool done = false;
        std::function<void()> wrapped = [&] {
            fn();
            std::lock_guard<std::mutex> g(mu);
            done = true;
            cv.notify_all();
        };
        dlg->window().post(WM_TEST_CALL, 0, reinterpret_cast<intptr_t>(&wrapped));
        std::unique_lock<std::mutex> g(mu);
        cv.wait(g, [&] { return done; });
    }

    std::string text(int id)
    {
        std::string t;
        call([&] { t = dlg->window().control(id)->text(); });
        return t;
    }
    void setText(int id, const std::string& t)
    {
        call([&] {
            dlg->window().control(id)->setText(t);
            dlg->window().post(pv::dlg::WM_COMMAND, pv::dlg::makeWParam(id, pv::dlg::EN_CHANGE), id);
        });
        call([] {});
    }
    void click(int id)
    {
        call([&] { dlg->window().click(id); });
        call([] {});  // the notification follows the button-up
        waitIdle();
    }
    void waitIdle()
    {
        for (bool busy = true; busy;) {
            call([&] { busy = dlg->busy(); });
            if (busy)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    void selectOperation(int32_t code)
    {
        call([&] {
            pv::dlg::Control* list = dlg->window().control(EcrSimpleDlg::IDC_OPERATION);
            for (size_t i = 0; i < list->items().size(); ++i)
                if (operationCodeOfItem(list->items()[i]) == code)
                    list->setSelection(static_cast<int>(i));
            dlg->window().post(pv::dlg::WM_COMMAND,
                               pv::dlg::makeWParam(EcrSimpleDlg::IDC_OPERATION, pv::dlg::CBN_SELCHANGE), 0);
        });
        call([] {});
    }
    void select(int id, const std::string& item)
    {
        call([&] {
            pv::dlg::Control* c = dlg->window().control(id);
            ASSERT_TRUE(c->setSelection(c->findExact(item)));
            dlg->window().post(pv::dlg::WM_COMMAND, pv::dlg::makeWParam(id, pv::dlg::CBN_SELCHANGE), id);
        });
        call([] {});
    }
    std::vector<std::string> items(int id)
    {
        std::vector<std::string> v;
        call([&] { v = dlg->window().control(id)->items(); });
        return v;
    }
    bool enabled(int id)
    {
        bool on = false;
        call([&] { on = dlg->window().control(id)->enabled(); });
        return on;
    }
    int checked(int id)
    {
        int on = 0;
        call([&] { on = dlg->window().control(id)->check(); });
        return on;
    }

    void TearDown() override
    {
        if (ui.joinable()) {
            call([this] { dlg->EndDialog(pv::dlg::IDCANCEL); });
            ui.join();
        }
        dlg.reset();
        setPinpadFamily(savedFamily);
    }
};

inline std::vector<std::string> boxes()
{
    std::vector<std::string> texts;
    for (const auto& r : pv::dlg::messageBoxRecords())
        texts.push_back(r.text);
    return texts;
}

} // namespace kastest
