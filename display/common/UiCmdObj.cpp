/*
 * Turns command texts such as "NAME:KEY=value%KEY=value" into objects and objects back into texts.
 * A request takes its command row and pairs from parseText while it is constructed; an answer
 * starts from a command code, gathers pairs through setParam, and toString joins them. Both kinds
 * keep their pairs in a property store, whose key walk toString and getFieldCodeAt each restart
 * from the beginning. Table look-ups fall back to row 0, so the row pointers they give are never
 * null.
 */
#include "display/common/UiCmdObj.h"

#include <cstring>
#include <vector>

#include "framework/config/AProperties.h"

namespace basalt::ui {

namespace {

// Compares the stored codes instead of indexing by them: the command table has no code 7, so code
// 8 sits in row 7.
template <size_t N>
const UiDscr* byCode(const UiDscr (&table)[N], int code)
{
    for (const UiDscr& d : table)
        if (d.code == code)
            return &d;
    return &table[0];
}

template <size_t N>
const UiDscr* byName(const UiDscr (&table)[N], const char* name)
{
    if (name == nullptr)
        return &table[0];
    for (const UiDscr& d : table)
        if (std::strcmp(d.name, name) == 0)
            return &d;
    return &table[0];
}

// Every piece between separators, empty ones included.
std::vector<std::string> splitAll(const std::string& text, char sep)
{
    std::vector<std::string> parts;
    size_t at = 0;
    for (;;) {
        size_t end = text.find(sep, at);
        if (end == std::string::npos) {
            parts.push_back(text.substr(at));
            return parts;
        }
        parts.push_back(text.substr(at, end - at));
        at = end + 1;
    }
}

using PString = basalt::base::string_new<char>;

}  // namespace

UiCmdObj::UiCmdObj(int cmdCode)
    : m_changed(1), m_cmd(cmdByCode(cmdCode)), m_cmdName(m_cmd->name),
      m_props(basalt::utils::prop::createProperties())
{
}

// m_changed stays 0 for the object's whole life, so toString gives back the text as received, even
// after setParam.
UiCmdObj::UiCmdObj(const std::string& text)
    : m_changed(0), m_cmd(&DLG_CMD_TABLE[0]), m_text(text), m_props(basalt::utils::prop::createProperties())
{
}

UiCmdObj::~UiCmdObj() = default;

const char* UiCmdObj::toString()
{
    // An answer to DLGSHOW with RET set to OK becomes "DLGSHOW:RET=OK"; without pairs the colon
    // still stands. The pointer refers to m_text, which the next call on such an object replaces.
    if (m_changed) {
        std::string text = m_cmdName;
        text += ':';
        bool first = true;
        for (PString key = m_props->getNextKey(true); !key.empty(); key = m_props->getNextKey(false)) {
            if (!first)
                text += '%';
            first = false;
            text += key.c_str();
            text += '=';
            text += m_props->getProperty(key).c_str();
        }
        m_text = std::move(text);
    }
    return m_text.c_str();
}

bool UiCmdObj::setParam(const char* name, const char* value)
{
    m_props->setProperty(PString(name ? name : ""), PString(value ? value : ""));
    return true;
}

bool UiCmdObj::parseText(const std::string& text)
{
    if (text.empty())
        return false;
    const size_t colon = text.find(':');
    const std::string name = colon == std::string::npos ? text : text.substr(0, colon);
    // An unknown name selects row 0, and m_cmdName then reads "NotDef", not the name received.
    m_cmd = cmdByName(name.c_str());
    m_cmdName = m_cmd->name;
    const std::string rest = colon == std::string::npos ? std::string() : text.substr(colon + 1);
    // The command is already set at this point: "DLGHIDE:" returns false and is still known as
    // DLGHIDE.
    if (rest.empty())
        return false;
    // An empty piece ends the parse: of "MSG=a%%TITLE=b" only MSG is stored. A piece such as
    // "MSG=a=b" splits into three parts and is skipped, and the pieces after it are still read.
    for (const std::string& item : splitAll(rest, '%')) {
        if (item.empty())
            break;
        std::vector<std::string> parts = splitAll(item, '=');
        // A pair without a name cannot be kept by the store.
        if (parts.size() != 2 || parts[0].empty())
            continue;
        m_props->setProperty(PString(parts[0].c_str()), PString(parts[1].c_str()));
    }
    return true;
}

int UiCmdObj::getParamCount() { return m_props->size(); }

int UiCmdObj::getFieldCodeAt(int i)
{
    if (i <= 0)
        return 0;
    PString key = m_props->getNextKey(true);
    // The walk stands on the first key already, so i = 3 steps on twice.
    for (int n = 1; n < i && !key.empty(); ++n)
        key = m_props->getNextKey(false);
    if (key.empty())
        return 0;
    return fldByName(key.c_str())->code;
}

std::string UiCmdObj::getParam(int fieldCode)
{
    const UiDscr* d = fldByCode(fieldCode);
    if (d->code == DLG_FLD_NOTDEF)
        return std::string();
    return m_props->getProperty(PString(d->name)).c_str();
}

const UiDscr* UiCmdObj::cmdByCode(int code) { return byCode(DLG_CMD_TABLE, code); }
const UiDscr* UiCmdObj::cmdByName(const char* name) { return byName(DLG_CMD_TABLE, name); }
const UiDscr* UiCmdObj::retByCode(int code) { return byCode(DLG_RET_TABLE, code); }
const UiDscr* UiCmdObj::retByName(const char* name) { return byName(DLG_RET_TABLE, name); }
const UiDscr* UiCmdObj::fldByCode(int code) { return byCode(DLG_FLD_TABLE, code); }
const UiDscr* UiCmdObj::fldByName(const char* name) { return byName(DLG_FLD_TABLE, name); }

// The result of parse is not kept; an empty text leaves the command at row 0 with no pairs.
UiCmdRequest::UiCmdRequest(const std::string& text) : UiCmdObj(text) { parse(text); }

void UiCmdRequest::accept(UiCmdVisitor* visitor)
{
    if (visitor)
        visitor->visit(this);
}

bool UiCmdRequest::parse(const std::string& text) { return parseText(text); }

void UiCmdResponce::accept(UiCmdVisitor* visitor)
{
    if (visitor)
        visitor->visit(this);
}

bool UiCmdResponce::parse(const std::string& text) { return parseText(text); }

}  // namespace basalt::ui
