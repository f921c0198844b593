// Password-entry parameters dialog: the prompt title, input format, hash
// algorithm, length limits and salt of an operation-43 request.
#pragma once

#include <optional>
#include <string>

#include "kassomat/CDialog.h"
#include "kassomat/RequestComposer.h"

namespace kassomat {

// Setting with the default Salt1 of the dialog (a secret: the name keeps it
// out of traces).
inline constexpr const char PASSWORD_SALT1_KEY[] = "kassomat.dlg.password.salt1";
inline constexpr const char PASSWORD_SALT1_DEFAULT[] = "9A0C3B7E5D21C8E4";
inline constexpr const char PASSWORD_TITLE_DEFAULT[] = "ВВОД ПАРОЛЯ:";

class CDlgPasswd : public CDialog {
public:
    enum { IDD = 134 };
    enum : int {
        IDC_TITLE = 1087,
        IDC_FORMAT = 1088,
        IDC_HASH = 1089,
        IDC_LEN_MIN = 1090,
        IDC_LEN_MAX = 1091,
        IDC_SALT1 = 1093,
    };

    static pv::dlg::DialogTemplate dialogTemplate();

    // Every dialog starts with the defaults; Salt1 from its setting in the
    // process-wide properties.
    explicit CDlgPasswd(pv::dlg::Window* parent = nullptr);

    // The values taken when OK closed the dialog.
    const PasswordParams& params() const { return m_params; }

protected:
    bool DoDataExchange(bool save) override;
    bool OnCommand(int id, int code) override;

private:
    PasswordParams m_params;
};

// Operation 43 of a run on the UI thread: shows the dialog; OK composes the
// request from its fields (the last request of the fields), "Выход" composes
// nothing and answers no text.
std::optional<std::string> askPasswordRequest(EcrRequestFields& f, pv::dlg::Window* parent);

} // namespace kassomat
