// The About box: the main window's title and the program's notice.
#pragma once

#include "kassomat/CDialog.h"

namespace kassomat {

inline constexpr const char ABOUT_NOTICE[] = "Демонстрационная программа кассы для библиотеки payvantor_tls.";

class CAboutDlg : public CDialog {
public:
    enum { IDD = 100 };
    enum : int { IDR_ICON = 128, IDC_VERSION = 1077, IDC_NOTICE = 1072 };

    static pv::dlg::DialogTemplate dialogTemplate();

    explicit CAboutDlg(pv::dlg::Window* parent = nullptr);

protected:
    bool OnInitDialog() override;
};

} // namespace kassomat
