// Command objects of the operator-display link: a command name plus key=value
// properties, written as one line "NAME:KEY=value%KEY=value" (keys in
// ascending byte order), and the constant tables of commands, result codes and
// property keys.
#pragma once

#include <cstdint>

#include "framework/base/GBaseObj.h"
#include "framework/base/string_new.h"

namespace basalt::utils::prop {
class AProperties;
}

namespace basalt::ui {

// One row of a descriptor table. Rows are looked up by id and by name; the
// kind is carried as data.
struct UiCmdDscr {
    int32_t id;
    int32_t kind;
    const char* name;
};

enum UiCmdId : int32_t {
    UI_CMD_NOTDEF = 0,
    UI_CMD_GETVER_ID = 1,
    UI_CMD_GETVER_DSCR = 2,
    UI_CMD_GETLASTERR = 3,
    UI_CMD_GETERRDSCR = 4,
    UI_CMD_DLGSHOW = 5,
    UI_CMD_DLGHIDE = 6,
    UI_CMD_SETPARAMS = 8,
    UI_CMD_GETPARAMS = 9
};

enum UiRetId : int32_t {
    UI_RET_NOTDEF = 0,
    UI_RET_OK = 1,
    UI_RET_ERR_SYS = 2,
    UI_RET_ERR_TIMEOUT = 3,
    UI_RET_ERR_CANCEL = 4,
    UI_RET_ERR_EMPTY = 5
};

enum UiKeyId : int32_t {
    UI_KEY_NOTDEF = 0,
    UI_KEY_RET = 1,
    UI_KEY_TYPE = 2,
    UI_KEY_TITLE = 3,
    UI_KEY_ECRID = 4,
    UI_KEY_RECID = 5,
    UI_KEY_OPER = 6,
    UI_KEY_AMOUNT = 7,
    UI_KEY_TMOUT = 8,
    UI_KEY_MSG = 9,
    UI_KEY_INLINE = 10,
    UI_KEY_STATE = 11,
    UI_KEY_BTSCANCEL = 12,
    UI_KEY_BTHCANCEL = 13,
    UI_KEY_YESNO = 14,
    UI_KEY_MENU = 15
};

// Commands (there is no id 7).
inline constexpr UiCmdDscr UI_CMD_TABLE[] = {
    {0, 0, "NotDef"},      {1, 1, "GETVER_ID"}, {2, 1, "GETVER_DSCR"}, {3, 1, "GETLASTERR"}, {4, 1, "GETERRDSCR"},
    {5, 1, "DLGSHOW"},     {6, 1, "DLGHIDE"},   {8, 3, "SETPARAMS"},   {9, 3, "GETPARAMS"},
};

// Result codes: an answer carries one of these names under "RET".
inline constexpr UiCmdDscr UI_RET_TABLE[] = {
    {0, 0, "NotDef"},      {1, 1, "OK"},         {2, 2, "ERR_SYS"}, {3, 2, "ERR_TIMEOUT"},
    {4, 2, "ERR_CANCEL"},  {5, 2, "ERR_EMPTY"},
};

// Property keys.
inline constexpr UiCmdDscr UI_KEY_TABLE[] = {
    {0, 0, "NotDef"},     {1, 2, "RET"},      {2, 2, "TYPE"},      {3, 2, "TITLE"},
    {4, 2, "ECRID"},      {5, 2, "RECID"},    {6, 2, "OPER"},      {7, 2, "AMOUNT"},
    {8, 2, "TMOUT"},      {9, 2, "MSG"},      {10, 2, "INLINE"},   {11, 2, "STATE"},
    {12, 2, "BTSCANCEL"}, {13, 2, "BTHCANCEL"}, {14, 2, "YESNO"},  {15, 2, "MENU"},
};

inline constexpr int UI_CMD_TABLE_SIZE = sizeof(UI_CMD_TABLE) / sizeof(UI_CMD_TABLE[0]);
inline constexpr int UI_RET_TABLE_SIZE = sizeof(UI_RET_TABLE) / sizeof(UI_RET_TABLE[0]);
inline constexpr int UI_KEY_TABLE_SIZE = sizeof(UI_KEY_TABLE) / sizeof(UI_KEY_TABLE[0]);

class UiCmdBaseVisitor;

// A command: built from a command id and filled with setParam (its text is
// composed anew on every toString), or made from a received text (its text
// stays as received). Used by one thread; not reference-counted.
class UiCmdBase {
public:
    using String = basalt::base::string_new<char>;
    static constexpr const char CLASS_NAME[] = "UiCmdBase";

    UiCmdBase(const UiCmdBase&) = delete;
    UiCmdBase& operator=(const UiCmdBase&) = delete;

    // The text form; valid until the object changes or is destroyed. In a
    // composed text '%' and '=' inside a value are written as blanks, so a
    // value cannot add a pair.
    virtual const char* toString();
    // Stores the pair (blanks trimmed at both ends of the value); always true.
    virtual bool setParam(const char* key, const char* value);
    virtual void accept(UiCmdBaseVisitor* visitor) = 0;
    // Reads "NAME:KEY=value%..." into the descriptor and the properties; false
    // for an empty text or when nothing follows the ':'.
    virtual bool parse(const String& text) = 0;
    virtual ~UiCmdBase();

    // The value stored under the name of key row keyId; empty when absent.
    String getParam(int keyId);
    int getParamCount();
    // Key-table id of the n-th stored key (from 1, in key order); 0 outside.
    int getKeyIdAt(int n);

    const UiCmdDscr* getCmd() const { return m_pCmd; }
    const String& getCmdName() const { return m_sCmdName; }
    bool isCompose() const { return m_bCompose; }

    // Linear look-ups: the first matching row, else row 0 ("NotDef"). Names
    // compare exactly.
    static const UiCmdDscr* getCmdDscr(int id);
    static const UiCmdDscr* getCmdDscr(const char* name);
    static const UiCmdDscr* getRetDscr(int id);
    static const UiCmdDscr* getRetDscr(const char* name);
    static const UiCmdDscr* getKeyDscr(int id);
    static const UiCmdDscr* getKeyDscr(const char* name);

protected:
    explicit UiCmdBase(int cmdId);
    // Keeps the text; the derived constructor parses it.
    explicit UiCmdBase(const String& text);
    bool parseText(const String& text);

private:
    bool m_bCompose;
    const UiCmdDscr* m_pCmd;
    String m_sCmdName;
    String m_sText;
    basalt::base::GRefPtr<basalt::utils::prop::AProperties> m_pProps;
};

class UiCmdBaseRequest : public UiCmdBase {
public:
    static constexpr const char CLASS_NAME[] = "UiCmdBaseRequest";

    UiCmdBaseRequest() : UiCmdBase(0) {}
    explicit UiCmdBaseRequest(int cmdId) : UiCmdBase(cmdId) {}
    explicit UiCmdBaseRequest(const String& text);
    explicit UiCmdBaseRequest(const char* text) : UiCmdBaseRequest(String(text)) {}

    void accept(UiCmdBaseVisitor* visitor) override;
    bool parse(const String& text) override;
};

class UiCmdBaseResponce : public UiCmdBase {
public:
    static constexpr const char CLASS_NAME[] = "UiCmdBaseResponce";

    UiCmdBaseResponce() : UiCmdBase(0) {}
    explicit UiCmdBaseResponce(int cmdId) : UiCmdBase(cmdId) {}
    explicit UiCmdBaseResponce(const String& text);
    explicit UiCmdBaseResponce(const char* text) : UiCmdBaseResponce(String(text)) {}

    void accept(UiCmdBaseVisitor* visitor) override;
    bool parse(const String& text) override;
};

class UiCmdBaseVisitor {
public:
    virtual void visit(UiCmdBaseResponce* cmd) = 0;
    virtual void visit(UiCmdBaseRequest* cmd) = 0;

protected:
    ~UiCmdBaseVisitor() = default;
};

}  // namespace basalt::ui
