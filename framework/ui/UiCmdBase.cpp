/*
 * Converts display commands between their one-line text form and a descriptor plus a property
 * store. A command built from an id composes its text from the store on each toString, while one
 * built from text hands that text back and fills the store through parseText, which the derived
 * constructors reach by way of parse. Command, result and key names share two linear searches that
 * fall back to row 0, so a descriptor pointer is never null. The walks in toString and getKeyIdAt
 * both use the store's key cursor and restart it first.
 */
#include "framework/ui/UiCmdBase.h"

#include <cstring>

#include "framework/base/GTokenizer.h"
#include "framework/config/AProperties.h"

namespace basalt::ui {

namespace {

const UiCmdDscr* byId(const UiCmdDscr* table, int size, int id) {
    for (int i = 0; i < size; ++i) {
        if (table[i].id == id)
            return &table[i];
    }
    return &table[0];
}

const UiCmdDscr* byName(const UiCmdDscr* table, int size, const char* name) {
    // Null becomes a name that no row carries, so the search ends at row 0 and strcmp never sees a
    // null pointer.
    if (name == nullptr)
        name = "";
    for (int i = 0; i < size; ++i) {
        if (std::strcmp(table[i].name, name) == 0)
            return &table[i];
    }
    return &table[0];
}

// A value as a composed text may carry it: the pair and key separators are
// written as blanks.
UiCmdBase::String plainValue(UiCmdBase::String value) {
    // Works on the by-value copy, so the stored property keeps its '%' and '='.
    for (char& c : value) {
        if (c == '%' || c == '=')
            c = ' ';
    }
    return value;
}

}  // namespace

// m_sCmdName reads m_pCmd, which works because the class declares m_pCmd first and members are
// initialised in declaration order.
UiCmdBase::UiCmdBase(int cmdId)
    : m_bCompose(true),
      m_pCmd(getCmdDscr(cmdId)),
      m_sCmdName(m_pCmd->name),
      m_pProps(basalt::utils::prop::createProperties()) {}

// Cannot call parse itself: it is pure virtual here, and the derived part does not exist yet.
UiCmdBase::UiCmdBase(const String& text)
    : m_bCompose(false),
      m_pCmd(&UI_CMD_TABLE[0]),
      m_sText(text),
      m_pProps(basalt::utils::prop::createProperties()) {}

UiCmdBase::~UiCmdBase() = default;

const char* UiCmdBase::toString() {
    if (!m_bCompose)
        return m_sText.c_str();
    String text = m_sCmdName;
    text += ':';
    if (!m_pProps.isNull()) {
        bool first = true;
        for (String key = m_pProps->getNextKey(true); !key.empty(); key = m_pProps->getNextKey(false)) {
            if (!first)
                text += '%';
            first = false;
            text += key;
            text += '=';
            text += plainValue(m_pProps->getProperty(key));
        }
    }
    // Kept in a member so that the returned pointer outlives the call.
    m_sText = std::move(text);
    return m_sText.c_str();
}

bool UiCmdBase::setParam(const char* key, const char* value) {
    if (!m_pProps.isNull())
        m_pProps->setProperty(String(key), String(value));
    return true;
}

bool UiCmdBase::parseText(const String& text) {
    if (text.empty())
        return false;
    const size_t colon = text.find(':');
    const String name = colon == String::npos ? text : String(text.substr(0, colon));
    // Set before the check for pairs, so "DLGHIDE:" answers false and still selects its row.
    m_pCmd = getCmdDscr(name.c_str());
    const String rest = colon == String::npos ? String() : String(text.substr(colon + 1));
    if (rest.empty())
        return false;
    GTokenizer pairs(rest, "%");
    while (pairs.hasMoreTokens()) {
        const String pair = pairs.nextToken();
        // An empty pair ends the whole parse, whereas a malformed one is only skipped.
        if (pair.empty())
            break;
        GTokenizer parts(pair, "=");
        // "A=1=2" has three parts and "B" one, so neither is stored.
        if (parts.countTokens() != 2)
            continue;
        const String key = parts.nextToken();
        const String value = parts.nextToken();
        if (!m_pProps.isNull())
            m_pProps->setProperty(key, value);
    }
    return true;
}

UiCmdBase::String UiCmdBase::getParam(int keyId) {
    if (m_pProps.isNull())
        return String();
    // An unknown id looks up the name "NotDef".
    return m_pProps->getProperty(String(getKeyDscr(keyId)->name));
}

int UiCmdBase::getParamCount() {
    return m_pProps.isNull() ? 0 : m_pProps->size();
}

int UiCmdBase::getKeyIdAt(int n) {
    if (n <= 0 || m_pProps.isNull())
        return 0;
    String key = m_pProps->getNextKey(true);
    // For n = 3 the cursor moves on twice from the first key.
    for (int i = 1; i < n && !key.empty(); ++i)
        key = m_pProps->getNextKey(false);
    if (key.empty())
        return 0;
    return getKeyDscr(key.c_str())->id;
}

const UiCmdDscr* UiCmdBase::getCmdDscr(int id) {
    return byId(UI_CMD_TABLE, UI_CMD_TABLE_SIZE, id);
}

const UiCmdDscr* UiCmdBase::getCmdDscr(const char* name) {
    return byName(UI_CMD_TABLE, UI_CMD_TABLE_SIZE, name);
}

const UiCmdDscr* UiCmdBase::getRetDscr(int id) {
    return byId(UI_RET_TABLE, UI_RET_TABLE_SIZE, id);
}

const UiCmdDscr* UiCmdBase::getRetDscr(const char* name) {
    return byName(UI_RET_TABLE, UI_RET_TABLE_SIZE, name);
}

const UiCmdDscr* UiCmdBase::getKeyDscr(int id) {
    return byId(UI_KEY_TABLE, UI_KEY_TABLE_SIZE, id);
}

const UiCmdDscr* UiCmdBase::getKeyDscr(const char* name) {
    return byName(UI_KEY_TABLE, UI_KEY_TABLE_SIZE, name);
}

UiCmdBaseRequest::UiCmdBaseRequest(const String& text) : UiCmdBase(text) {
    parse(text);
}

void UiCmdBaseRequest::accept(UiCmdBaseVisitor* visitor) {
    if (visitor != nullptr)
        visitor->visit(this);
}

bool UiCmdBaseRequest::parse(const String& text) {
    return parseText(text);
}

UiCmdBaseResponce::UiCmdBaseResponce(const String& text) : UiCmdBase(text) {
    parse(text);
}

void UiCmdBaseResponce::accept(UiCmdBaseVisitor* visitor) {
    if (visitor != nullptr)
        visitor->visit(this);
}

bool UiCmdBaseResponce::parse(const String& text) {
    return parseText(text);
}

}  // namespace basalt::ui
