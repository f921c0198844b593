// A script that drives the main dialog without a screen (tests, CI): one
// command per line, run in order on the dialog's own thread.
//
//   set <id> <text>          sets an edit's text (UTF-8 in the script)
//   check <id> <0|1>         clicks a check box when its state differs
//   select <id> <item>       selects the item with exactly that text, or else
//                            the one item that has it with blanks after it
//   click <id>               clicks a control and waits until it was handled
//   wait <ms>                lets the dialog handle its messages that long
//   print <id>               writes the control's text (a drop-down list's
//                            selected item) and a line feed
//   log                      writes the output log
//   exit                     closes the dialog ("Выход"); also after the last line
// Blank lines and lines starting with '#' are skipped. A command that names a
// control the dialog does not have, or an item its list does not hold (the
// message then lists its items), stops the script: "<script>:<line>: ..."
// goes to the error stream, the dialog closes and failed() is true.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "platform/dialog/pv_dialog.h"

namespace kassomat {

class EcrSimpleDlg;

// Posted to the dialog to run the next script command.
constexpr uint32_t WM_KASSO_SCRIPT = 1427;

struct ScriptCommand {
    std::string verb;
    int id = 0;
    std::string arg;  // cp1251
    int line = 0;     // in the script file
};

// Parses a script; false with the line and reason in *error.
bool parseKassoScript(const std::string& utf8Text, std::vector<ScriptCommand>& commands, std::string* error);

class KassoScript {
public:
    // source names the script in error messages.
    KassoScript(std::vector<ScriptCommand> commands, std::ostream& out, std::ostream& err,
                std::string source = "script");

    // Binds the script to the dialog and posts its first command.
    void start(EcrSimpleDlg& dlg);
    // The dialog's message hook: runs a script message, true when it was one.
    bool handle(EcrSimpleDlg& dlg, pv::dlg::Msg& m);
    bool finished() const { return m_next >= m_commands.size(); }
    // A command named a control or an item that is not there.
    bool failed() const { return m_failed; }

private:
    void step(EcrSimpleDlg& dlg);
    // Reports the command's fault, ends the script and closes the dialog.
    void fail(pv::dlg::Window& w, const ScriptCommand& c, const std::string& what);

    std::vector<ScriptCommand> m_commands;
    size_t m_next = 0;
    std::ostream& m_out;
    std::ostream& m_err;
    std::string m_source;
    bool m_failed = false;
};

} // namespace kassomat
