/*
 * Asks the user for a file through the chooser service or for a folder through a dialog built
 * here, depending on the mode. FolderDialog lists the subfolders of m_current and moves through
 * them, and it fills m_chosen only when OK has accepted an existing or newly created directory.
 * folderModal() then copies that into m_path. Both ways change m_path only when they return IDOK.
 */
#include "kassomat/CSelectFolderDialog.h"

#include <algorithm>
#include <vector>

#include "framework/sys/IGSystem.h"
#include "kassomat/CDialog.h"
#include "platform/dialog/pv_dlg_services.h"
#include "platform/pv_fs.h"

namespace kassomat {

namespace {

namespace dlg = pv::dlg;

constexpr const char kBoxCaption[] = "Kassomat";

bool isDirectory(const std::string& path)
{
    // An empty path is refused before the file system is asked.
    pv::FileInfo info;
    return !path.empty() && pv::fileInfo(path, &info) && info.kind == pv::FileKind::Directory;
}

// Without its final separators ("/" stays).
std::string withoutFinalSeparator(std::string path)
{
    // The size check keeps the root: "/a//" becomes "/a", and "//" becomes "/".
    while (path.size() > 1 && pv::isSeparator(path.back()))
        path.pop_back();
    return path;
}

// Compares each character with the one before it, so "/a//b" is found and a path of fewer than two
// characters never matches.
bool hasDoubleSeparator(const std::string& path)
{
    for (size_t i = 1; i < path.size(); ++i)
        if (pv::isSeparator(path[i - 1]) && pv::isSeparator(path[i]))
            return true;
    return false;
}

// The folder mode's dialog: the folders of the current folder (opened with
// Enter), the folder edit that follows the current folder, OK and Cancel.
class FolderDialog : public CDialog {
public:
    // Only the start folder is settled here; the controls are filled in OnInitDialog(), which
    // DoModal() calls.
    FolderDialog(const std::string& title, const std::string& startDir, dlg::Window* parent)
        : CDialog(folderTemplate(title), parent), m_current(startFolder(startDir))
    {
    }

    const std::string& chosen() const { return m_chosen; }

protected:
    bool OnInitDialog() override
    {
        enterFolder(m_current);
        window().setFocus(CSelectFolderDialog::IDC_FOLDER);
        return true;
    }

    bool OnCommand(int id, int code) override
    {
        // With the focus in the list, the default button means "open this folder". Returning true
        // keeps CDialog::handle() from going on to OnOK(), which would close the dialog.
        if (id == dlg::IDOK && code == dlg::BN_CLICKED && window().focusId() == CSelectFolderDialog::IDC_FOLDERS) {
            openSelectedFolder();
            return true;
        }
        return false;
    }

    // The folder is the edit's text, or the current folder when it is empty.
    void OnOK() override
    {
        std::string folder = window().control(CSelectFolderDialog::IDC_FOLDER)->text();
        if (folder.empty())
            folder = m_current;
        // The text is checked as typed, before absolutePath() works on it. Each refusal in this
        // method returns without EndDialog(), so the dialog stays open for another try.
        if (folder.empty() || hasDoubleSeparator(folder)) {
            dlg::messageBox(&window(), "Invalid Folder", kBoxCaption, dlg::MB_OK | dlg::MB_ICONERROR);
            return;
        }
        // A relative name belongs to the folder on display, not to the process's working
        // directory: "new" typed in "/home/u" gives "/home/u/new".
        if (!pv::isSeparator(folder[0]) && !m_current.empty())
            folder = withoutFinalSeparator(m_current) + "/" + folder;
        folder = withoutFinalSeparator(pv::absolutePath(folder));
        if (folder.empty()) {
            dlg::messageBox(&window(), "Invalid Folder", kBoxCaption, dlg::MB_OK | dlg::MB_ICONERROR);
            return;
        }
        if (!isDirectory(folder)) {
            const int answer =
                dlg::messageBox(&window(), folder + "\n\nThis path does not exist. Do you want to create it?",
                                kBoxCaption, dlg::MB_YESNO | dlg::MB_ICONQUESTION);
            if (answer != dlg::IDYES)
                return;
            basalt::sys::getSystem()->makeDirs(folder.c_str());
            // The outcome of makeDirs() is judged by looking at the file system again, not by its
            // return value.
            if (!isDirectory(folder)) {
                dlg::messageBox(&window(), "Could not create folder:\n" + folder, kBoxCaption,
                                dlg::MB_OK | dlg::MB_ICONERROR);
                return;
            }
        }
        // The result ends with exactly one added separator: "/srv/a" becomes "/srv/a/", while the
        // root stays "/".
        m_chosen = folder == "/" ? folder : folder + "/";
        EndDialog(dlg::IDOK);
    }

private:
    static dlg::DialogTemplate folderTemplate(const std::string& title)
    {
        using dlg::Kind;
        dlg::DialogTemplate t;
        t.id = CSelectFolderDialog::IDD_FOLDER;
        t.title = title;
        t.w = 280;
        t.h = 150;
        t.controls = {
            {CSelectFolderDialog::IDC_FILE_NAME, Kind::Edit, 8, 8, 120, 12, "*..*", dlg::kHidden},
            {CSelectFolderDialog::IDC_FOLDERS, Kind::ListView, 8, 8, 200, 96, "", dlg::kBorder},
            {CSelectFolderDialog::IDC_FOLDER_LABEL, Kind::Label, 8, 108, 200, 8, "Текущий каталог", dlg::kAlignLeft},
            {CSelectFolderDialog::IDC_FOLDER, Kind::Edit, 8, 118, 264, 12, "", 0},
            {dlg::IDOK, Kind::Button, 216, 8, 56, 14, "OK", dlg::kDefaultButton},
            {dlg::IDCANCEL, Kind::Button, 216, 26, 56, 14, "Cancel", 0},
        };
        return t;
    }

    // A start folder that is not a directory is replaced by the process's current one, so the list
    // has somewhere to begin.
    static std::string startFolder(const std::string& startDir)
    {
        const std::string dir = withoutFinalSeparator(pv::absolutePath(startDir));
        return isDirectory(dir) ? dir : withoutFinalSeparator(pv::currentDir());
    }

    // Makes the folder current: the list shows its folders, the edit the folder.
    void enterFolder(const std::string& folder)
    {
        m_current = folder;
        window().control(CSelectFolderDialog::IDC_FOLDER)->setText(folder);
        dlg::Control& list = *window().control(CSelectFolderDialog::IDC_FOLDERS);
        // This method runs again for every folder opened, so the column is added only the first
        // time, as wide as the list.
        if (list.columns().empty())
            list.insertColumn(0, dlg::ListColumn{"Папки", list.clientRect().w, 0});
        list.deleteAllRows();
        std::vector<std::string> names, folders;
        pv::readDir(folder, &names);
        // Plain files are left out. The full path is needed for the test because readDir() fills
        // in bare names.
        for (const std::string& n : names)
            if (isDirectory(withoutFinalSeparator(folder) + "/" + n))
                folders.push_back(n);
        // Sorting comes before ".." is inserted, which keeps the parent entry in the first row.
        // The order is by character code, so "B" stands before "a".
        std::sort(folders.begin(), folders.end());
        // The root has no parent to offer, so its list can be empty.
        if (folder != "/")
            folders.insert(folders.begin(), "..");
        for (size_t i = 0; i < folders.size(); ++i)
            list.insertRow(static_cast<int>(i), folders[i]);
        list.setFullRowSelect(true);
        // Selecting the first row gives openSelectedFolder() a row to act on as soon as the list
        // has the focus.
        if (!folders.empty()) {
            list.setSelectedRow(0);
            list.setFocusRow(0);
        }
    }

    void openSelectedFolder()
    {
        dlg::Control& list = *window().control(CSelectFolderDialog::IDC_FOLDERS);
        // The focused row wins over the selected one; with neither, as in an empty list, nothing
        // happens.
        const int row = list.focusRow() >= 0 ? list.focusRow() : list.selectedRow();
        if (row < 0)
            return;
        const std::string name = list.cell(row, 0);
        const std::string next = pv::absolutePath(withoutFinalSeparator(m_current) + "/" + name);
        // The folder may have vanished since it was listed; in that case the current one stays on
        // display.
        if (isDirectory(withoutFinalSeparator(next)))
            enterFolder(withoutFinalSeparator(next));
    }

    // The folder on display, also the base for relative names and the answer when the edit is
    // empty.
    std::string m_current;
    // Stays empty until OnOK() accepts a folder.
    std::string m_chosen;
};

} // namespace

CSelectFolderDialog::CSelectFolderDialog(int mode, const std::string& startDir, uint32_t flags,
                                         const std::string& filter, pv::dlg::Window* parent)
    : m_mode(mode), m_startDir(startDir), m_flags(flags), m_filter(filter), m_parent(parent)
{
}

int CSelectFolderDialog::DoModal()
{
    // Every mode value other than MODE_FILE leads to the folder dialog.
    if (m_mode != MODE_FILE)
        return folderModal();
    pv::dlg::FileChooserRequest r;
    r.open = true;
    r.title = m_title;
    r.filter = m_filter;
    r.startPath = m_startDir;
    r.flags = m_flags;
    std::optional<std::string> answer = pv::dlg::chooseFile(m_parent, r);
    // No answer and an empty answer both count as cancelled, and m_path keeps its earlier value.
    if (!answer || answer->empty())
        return pv::dlg::IDCANCEL;
    m_path = *answer;
    return pv::dlg::IDOK;
}

int CSelectFolderDialog::folderModal()
{
    FolderDialog dialog(m_title, m_startDir, m_parent);
    const int result = dialog.DoModal();
    if (result != pv::dlg::IDOK)
        return pv::dlg::IDCANCEL;
    // Copied while the local dialog still exists, since chosen() returns a reference into it.
    m_path = dialog.chosen();
    return pv::dlg::IDOK;
}

} // namespace kassomat
