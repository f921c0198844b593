/*
 * Collects the parameters of a password request and composes the request from them. The
 * constructor fills m_params with defaults, the exchange at initialisation copies them into the
 * controls, and OK copies the edits back. askPasswordRequest() composes only after OK.
 */
#include "kassomat/CDlgPasswd.h"

#include "framework/config/AProperties.h"

namespace kassomat {

pv::dlg::DialogTemplate CDlgPasswd::dialogTemplate()
{
    using namespace pv::dlg;
    DialogTemplate t;
    t.id = IDD;
    t.title = "Ввод пароля";
    t.w = 230;
    t.h = 130;
    t.controls = {
        {-1, Kind::Label, 7, 9, 110, 8, "Заголовок запроса"},
        {IDC_TITLE, Kind::Edit, 120, 7, 103, 14, "", kBorder},
        {-1, Kind::Label, 7, 26, 110, 8, "Формат ввода:"},
        {IDC_FORMAT, Kind::Edit, 120, 24, 40, 14, "", kBorder},
        {-1, Kind::Label, 7, 43, 110, 8, "Алгоритм хэширования:"},
        {IDC_HASH, Kind::Edit, 120, 41, 40, 14, "", kBorder | kNumber},
        {-1, Kind::Label, 7, 60, 110, 8, "Минимальное число символов:"},
        {IDC_LEN_MIN, Kind::Edit, 120, 58, 40, 14, "", kBorder},
        {-1, Kind::Label, 7, 77, 110, 8, "Максимальное число символов:"},
        {IDC_LEN_MAX, Kind::Edit, 120, 75, 40, 14, "", kBorder},
        {-1, Kind::Label, 7, 94, 110, 8, "Соль1:"},
        {IDC_SALT1, Kind::Edit, 120, 92, 103, 14, "", kBorder},
        {IDOK, Kind::Button, 60, 111, 50, 14, "OK", kDefaultButton},
        {IDCANCEL, Kind::Button, 120, 111, 50, 14, "Выход"},
    };
    return t;
}

CDlgPasswd::CDlgPasswd(pv::dlg::Window* parent) : CDialog(dialogTemplate(), parent)
{
    m_params.title = PASSWORD_TITLE_DEFAULT;
    m_params.format = 0;
    m_params.hashAlgorithm = 0;
    m_params.lenMin = 4;
    m_params.lenMax = 8;
    m_params.salt1 = PASSWORD_SALT1_DEFAULT;
    // The default salt is already in place, so the dialog also opens without global properties or
    // when reading them throws.
    try {
        basalt::utils::prop::AProperties* props = basalt::utils::prop::getGlobalProperties();
        if (props != nullptr)
            m_params.salt1 = props->getProperty(PASSWORD_SALT1_KEY, PASSWORD_SALT1_DEFAULT);
    } catch (...) {
        m_params.salt1 = PASSWORD_SALT1_DEFAULT;
    }
}

bool CDlgPasswd::DoDataExchange(bool save)
{
    ddxText(save, IDC_TITLE, m_params.title);
    // On saving, the first refused number stops the ones after it, so the user gets one message
    // instead of several. A bad format leaves the hash and both lengths at their former values,
    // while title and salt are still taken.
    bool ok = ddxInt(save, IDC_FORMAT, m_params.format);
    ok = ok && ddxUInt(save, IDC_HASH, m_params.hashAlgorithm);
    ok = ok && ddxInt(save, IDC_LEN_MIN, m_params.lenMin);
    ok = ok && ddxInt(save, IDC_LEN_MAX, m_params.lenMax);
    ddxText(save, IDC_SALT1, m_params.salt1);
    return ok;
}

bool CDlgPasswd::OnCommand(int id, int code)
{
    // Each change of the salt runs the whole exchange, so m_params may hold edits before OK is
    // pressed.
    if (id == IDC_SALT1 && code == pv::dlg::EN_CHANGE) {
        UpdateData(true);
        return true;
    }
    return false;
}

std::optional<std::string> askPasswordRequest(EcrRequestFields& f, pv::dlg::Window* parent)
{
    CDlgPasswd dlg(parent);
    // Cancelling returns before f is used, whatever the dialog's members hold by then.
    if (dlg.DoModal() != pv::dlg::IDOK)
        return std::nullopt;
    return composePasswordRequest(f, dlg.params());
}

} // namespace kassomat
