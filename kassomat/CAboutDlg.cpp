/*
 * Shows a fixed box whose two labels are empty in the template and get their text during
 * initialisation, before the window appears.
 */
#include "kassomat/CAboutDlg.h"

#include "kassomat/KassoTlsApp.h"

namespace kassomat {

pv::dlg::DialogTemplate CAboutDlg::dialogTemplate()
{
    using namespace pv::dlg;
    DialogTemplate t;
    t.id = IDD;
    t.title = "About program";
    t.w = 260;
    t.h = 70;
    t.controls = {
        {IDR_ICON, Kind::Picture, 11, 17, 20, 20, "", 0, IDR_ICON},
        {IDC_VERSION, Kind::Label, 40, 10, 212, 16, ""},
        {IDC_NOTICE, Kind::Label, 40, 30, 212, 16, ""},
        {IDOK, Kind::Button, 105, 50, 50, 14, "OK", kDefaultButton},
    };
    return t;
}

CAboutDlg::CAboutDlg(pv::dlg::Window* parent) : CDialog(dialogTemplate(), parent) {}

bool CAboutDlg::OnInitDialog()
{
    window().control(IDC_VERSION)->setText(mainWindowTitle());
    window().control(IDC_NOTICE)->setText(ABOUT_NOTICE);
    // The base exchange moves nothing and answers true, which is also why OK can end this dialog.
    UpdateData(false);
    return true;
}

} // namespace kassomat
