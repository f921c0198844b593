#include "kassomat/CSelectFolderDialog.h"

#include "platform/dialog/pv_dlg_services.h"

namespace kassomat {

CSelectFolderDialog::CSelectFolderDialog(int mode, const std::string& startDir, uint32_t flags,
                                         const std::string& filter, pv::dlg::Window* parent)
    : m_mode(mode), m_startDir(startDir), m_flags(flags), m_filter(filter), m_parent(parent)
{
}

int CSelectFolderDialog::DoModal()
{
    if (m_mode != MODE_FILE)
        return pv::dlg::IDCANCEL;
    pv::dlg::FileChooserRequest r;
    r.open = true;
    r.title = m_title;
    r.filter = m_filter;
    r.startPath = m_startDir;
    r.flags = m_flags;
    std::optional<std::string> answer = pv::dlg::chooseFile(m_parent, r);
    if (!answer || answer->empty())
        return pv::dlg::IDCANCEL;
    m_path = *answer;
    return pv::dlg::IDOK;
}

} // namespace kassomat
