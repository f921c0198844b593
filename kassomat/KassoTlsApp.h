// The application object: runs the main dialog and ends with it. Also holds
// the main window's title, which the About box shows.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "kassomat/CDialog.h"

namespace kassomat {

// Resources of the program: the About item's text and the program icon.
constexpr int IDS_ABOUTBOX = 101;
constexpr int IDR_MAINFRAME = 128;
// The string resource with the id, or null when the program has none.
const char* loadStringResource(int id);

// Title of the main window, process-wide (set by the main dialog at start).
void setMainWindowTitle(const std::string& title);
std::string mainWindowTitle();

class KassoTlsApp {
public:
    using MainDialogFactory = std::function<std::unique_ptr<CDialog>()>;

    // The one application object of the process.
    static KassoTlsApp& instance();

    // How the main dialog is made (the program sets it before the start).
    void setMainDialogFactory(MainDialogFactory factory) { m_factory = std::move(factory); }

    // Makes the main dialog without a parent, runs it modally as the main
    // window and answers false, so the application ends with the dialog.
    bool InitInstance();

    // The main window while it runs, else null.
    CDialog* mainWindow() const { return m_mainWnd; }

private:
    KassoTlsApp() = default;

    MainDialogFactory m_factory;
    CDialog* m_mainWnd = nullptr;
};

} // namespace kassomat
