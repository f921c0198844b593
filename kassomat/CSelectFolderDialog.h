// File and folder chooser of the program. The file mode asks for a file to
// open (the configuration file); the folder mode shows a dialog of its own
// with the folders of the current folder and a folder edit, and creates a
// folder that does not exist when the user agrees.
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
    // The folder mode's dialog: its template and controls.
    enum : int {
        IDD_FOLDER = 1536,
        IDC_FILE_NAME = 1152,     // the file-name field, hidden
        IDC_FOLDERS = 1121,       // folders of the current folder, ".." first
        IDC_FOLDER_LABEL = 1089,  // "Текущий каталог"
        IDC_FOLDER = 1201,        // the folder edit
    };

    CSelectFolderDialog(int mode, const std::string& startDir, uint32_t flags, const std::string& filter,
                        pv::dlg::Window* parent = nullptr);

    void setTitle(const std::string& title) { m_title = title; }
    const std::string& title() const { return m_title; }

    // File mode: asks for a file to open; IDOK with the chosen path, IDCANCEL
    // when cancelled. Folder mode: IDOK with the chosen folder, IDCANCEL when
    // cancelled.
    int DoModal();
    // The chosen file's full path, or the chosen folder with a final '/', of
    // the last confirmed dialog.
    const std::string& GetPathName() const { return m_path; }

private:
    int folderModal();

    int m_mode;
    std::string m_startDir;
    uint32_t m_flags;
    std::string m_filter;
    pv::dlg::Window* m_parent;
    std::string m_title = "Выбор каталога";
    std::string m_path;
};

} // namespace kassomat
