/*
 * Parses a script into commands and plays them against the main dialog by way of the dialog's own
 * message queue. parseKassoScript checks verbs, ids and required values up front and converts
 * arguments to CP1251. start posts WM_KASSO_SCRIPT, handle receives it and step runs one command,
 * then posts the message again, so at most one script message is under way. Its lParam counts
 * further trips through the queue before the next command. m_next is the shared position: moving
 * it to the end finishes the script, which is how exit and fail stop it.
 */
#include "kassomat/KassoScript.h"

#include <cstdlib>
#include <sstream>

#include "framework/base/GStringUtils.h"
#include "kassomat/EcrSimpleDlg.h"

namespace kassomat {

namespace {

using namespace pv::dlg;

std::string toCp1251(const std::string& utf8)
{
    return basalt::base::GStringUtils::convertString(nullptr, "UTF-8", "CP1251", utf8.c_str());
}

std::string toUtf8(const std::string& cp1251)
{
    return basalt::base::GStringUtils::convertString(nullptr, "CP1251", "UTF-8", cp1251.c_str());
}

// The item a select names: the one with exactly that text, otherwise the one
// item that differs from it only by blanks at the end (the operation lists
// pad several names with blanks, which no one types); -1 when there is none
// or more than one.
int findItem(const Control& ctl, const std::string& wanted)
{
    // An exact match wins first, so a list holding both "A" and "A " still lets "A" be selected
    // without ambiguity.
    const int exact = ctl.findExact(wanted);
    if (exact >= 0)
        return exact;
    auto trimmed = [](const std::string& text) {
        const size_t end = text.find_last_not_of(' ');
        return end == std::string::npos ? std::string() : text.substr(0, end + 1);
    };
    const std::string want = trimmed(wanted);
    int found = -1;
    const std::vector<std::string>& items = ctl.items();
    for (size_t i = 0; i < items.size(); ++i) {
        if (trimmed(items[i]) != want)
            continue;
        if (found >= 0)
            return -1;
        found = static_cast<int>(i);
    }
    return found;
}

// What a select that found no item says: the items there are, one a line
// and quoted, so that their blanks show.
std::string noItem(const Control& ctl, const std::string& wanted)
{
    std::string text = "no item \"" + toUtf8(wanted) + "\" in its list";
    if (ctl.items().empty())
        return text + " (the list is empty)";
    text += ", which holds:";
    for (const std::string& item : ctl.items())
        text += "\n  \"" + toUtf8(item) + "\"";
    return text;
}

// The commands that name a control.
bool namesControl(const std::string& verb)
{
    return verb == "set" || verb == "check" || verb == "select" || verb == "click" || verb == "print";
}

} // namespace

bool parseKassoScript(const std::string& utf8Text, std::vector<ScriptCommand>& commands, std::string* error)
{
    std::istringstream in(utf8Text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // '#' counts only in the first column, since elsewhere it may belong to an argument.
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words(line);
        ScriptCommand c;
        c.line = number;
        words >> c.verb;
        const bool needsId = namesControl(c.verb);
        const bool known = needsId || c.verb == "wait" || c.verb == "log" || c.verb == "exit";
        if (!known) {
            if (error)
                *error = "line " + std::to_string(number) + ": unknown command \"" + c.verb + "\"";
            return false;
        }
        if (needsId && !(words >> c.id)) {
            if (error)
                *error = "line " + std::to_string(number) + ": a control id is missing";
            return false;
        }
        std::string rest;
        std::getline(words, rest);
        // Just the one separating blank goes; further blanks belong to the argument. "set 1010
        // 5", with two blanks, gives the text " 5".
        if (!rest.empty() && rest[0] == ' ')
            rest.erase(0, 1);
        c.arg = toCp1251(rest);
        // atoi would read an empty value as 0, so it is refused here. An empty argument stays
        // valid for set, where it clears the text.
        if ((c.verb == "wait" || c.verb == "check") && c.arg.empty()) {
            if (error)
                *error = "line " + std::to_string(number) + ": a value is missing";
            return false;
        }
        // Commands are appended as they are parsed, so after a false return the vector still holds
        // those from the lines before the bad one.
        commands.push_back(c);
    }
    return true;
}

KassoScript::KassoScript(std::vector<ScriptCommand> commands, std::ostream& out, std::ostream& err,
                         std::string source)
    : m_commands(std::move(commands)), m_out(out), m_err(err), m_source(std::move(source))
{
}

// The caller must return right after this without posting another script message.
void KassoScript::fail(Window& w, const ScriptCommand& c, const std::string& what)
{
    m_out.flush();
    m_err << m_source << ":" << c.line << ": " << c.verb << " " << c.id << ": " << what << "\n";
    m_err.flush();
    m_failed = true;
    m_next = m_commands.size();
    w.click(IDCANCEL);
}

// Only posts; the commands run once the dialog's message hook passes the message to handle().
void KassoScript::start(EcrSimpleDlg& dlg) { dlg.window().post(WM_KASSO_SCRIPT, 0, 0); }

bool KassoScript::handle(EcrSimpleDlg& dlg, Msg& m)
{
    if (m.message != WM_KASSO_SCRIPT)
        return false;
    // A click's notification is posted while its button-up is handled: the
    // next command waits behind it.
    if (dlg.busy())
        dlg.window().post(WM_KASSO_SCRIPT, 0, m.lParam);  // a run pumps messages: wait for its end
    else if (m.lParam > 0)
        dlg.window().post(WM_KASSO_SCRIPT, 0, m.lParam - 1);
    else
        step(dlg);
    return true;
}

void KassoScript::step(EcrSimpleDlg& dlg)
{
    Window& w = dlg.window();
    if (finished()) {
        w.click(IDCANCEL);
        return;
    }
    // The position advances before the command runs, so finished() is already true while the last
    // one executes.
    const ScriptCommand& c = m_commands[m_next++];
    Control* ctl = namesControl(c.verb) ? w.control(c.id) : nullptr;
    if (namesControl(c.verb) && ctl == nullptr) {
        fail(w, c, "the dialog has no such control");
        return;
    }
    // Trips the next script message makes behind whatever is queued by then. With 2 it is reposted
    // as 1, then as 0, and only then does step run.
    intptr_t defer = 0;
    if (c.verb == "set" && ctl) {
        ctl->setText(c.arg);
        w.post(WM_COMMAND, makeWParam(c.id, EN_CHANGE), c.id);
        defer = 1;
    } else if (c.verb == "check" && ctl) {
        // Any nonzero number means checked. When the state already matches, nothing is clicked and
        // no delay is needed.
        if ((ctl->check() != 0) != (std::atoi(c.arg.c_str()) != 0)) {
            w.click(c.id);
            defer = 2;
        }
    } else if (c.verb == "select" && ctl) {
        const int at = findItem(*ctl, c.arg);
        if (at < 0 || !ctl->setSelection(at)) {
            fail(w, c, noItem(*ctl, c.arg));
            return;
        }
        w.post(WM_COMMAND, makeWParam(c.id, CBN_SELCHANGE), c.id);
        defer = 1;
    } else if (c.verb == "click" && ctl) {
        w.click(c.id);
        defer = 2;
    } else if (c.verb == "wait") {
        // Messages are handled inside this call, but no command can start there: the next script
        // message is posted only after it returns.
        dlg.pumpMessages(std::atoll(c.arg.c_str()));
    } else if (c.verb == "print") {
        // A drop-down list shows its selected item.
        const std::string shown = !ctl ? std::string() : ctl->kind() == Kind::DropList ? ctl->selectedText() : ctl->text();
        m_out << toUtf8(shown) << "\n";
    } else if (c.verb == "log") {
        m_out << toUtf8(dlg.outLog().text()) << "\n";
    } else if (c.verb == "exit") {
        m_next = m_commands.size();
        w.click(IDCANCEL);
        return;
    }
    // Flushed per command, so a reader sees the output before the next command starts.
    m_out.flush();
    w.post(WM_KASSO_SCRIPT, 0, defer);
}

} // namespace kassomat
