// File chooser of the program (used for the configuration file). Only the
// file mode is built; the folder mode has no user in the program.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dialog/pv_dialog.h"

namespace kassomat {

// Chooser flags (Windows numbering).
constexpr uint32_t OFN_OVERWRITEPROMPT = 0x00000002;
constexpr uint32_t OFN_HIDEREADONLY = 0x00000004;

class CSelectFolderDialog {
public:
    enum Mode { MODE_FOLDER = 0, MODE_FILE = 1 };

    CSelectFolderDialog(int mode, const std::string& startDir, uint32_t flags, const std::string& filter,
                        pv::dlg::Window* parent = nullptr);

    void setTitle(const std::string& title) { m_title = title; }
    const std::string& title() const { return m_title; }

    // File mode: asks for a file to open; IDOK with the chosen path, IDCANCEL
    // when cancelled. The folder mode asks nothing and answers IDCANCEL.
    int DoModal();
    // Full path of the file chosen by the last confirmed dialog.
    const std::string& GetPathName() const { return m_path; }

private:
    int m_mode;
    std::string m_startDir;
    uint32_t m_flags;
    std::string m_filter;
    pv::dlg::Window* m_parent;
    std::string m_title = "Выбор каталога";
    std::string m_path;
};

} // namespace kassomat
