// The plug-in's command objects: a request parsed from "NAME:KEY=value%...",
// an answer built by code, the visitor through which the dialog handles both,
// and the constant tables of commands, results and fields. The codes are the
// plug-in's own; only the names travel in texts.
#pragma once

#include <cstdint>
#include <string>

#include "framework/base/GBaseObj.h"

namespace basalt::utils::prop {
class AProperties;
}

namespace basalt::ui {

// One row of a descriptor table; the kind is carried, not consulted.
struct UiDscr {
    int32_t code;
    int32_t kind;
    const char* name;
};

enum DlgCmdCode : int32_t {
    DLG_CMD_NOTDEF = 0,
    DLG_CMD_GETVER_ID = 1,
    DLG_CMD_GETVER_DSCR = 2,
    DLG_CMD_GETLASTERR = 3,
    DLG_CMD_GETERRDSCR = 4,
    DLG_CMD_DLGSHOW = 5,
    DLG_CMD_DLGHIDE = 6,
    DLG_CMD_SETPARAMS = 8,
    DLG_CMD_GETPARAMS = 9,
};

enum DlgRetCode : int32_t {
    DLG_RET_NOTDEF = 0,
    DLG_RET_OK = 1,
    DLG_RET_ERR_SYS = 2,
    DLG_RET_ERR_TIMEOUT = 3,
    DLG_RET_ERR_CANCEL = 4,
    DLG_RET_ERR_EMPTY = 5,
};

enum DlgFldCode : int32_t {
    DLG_FLD_NOTDEF = 0,
    DLG_FLD_RET = 1,
    DLG_FLD_TITLE = 2,
    DLG_FLD_ECRID = 3,
    DLG_FLD_RECID = 4,
    DLG_FLD_OPER = 5,
    DLG_FLD_AMOUNT = 6,
    DLG_FLD_TMOUT = 7,
    DLG_FLD_MSG = 8,
    DLG_FLD_INLINE = 9,
    DLG_FLD_STATE = 10,
    DLG_FLD_BTSCANCEL = 11,
    DLG_FLD_BTHCANCEL = 12,
    DLG_FLD_YESNO = 13,
    DLG_FLD_MENU = 14,
};

// Commands (there is no code 7).
inline constexpr UiDscr DLG_CMD_TABLE[] = {
    {0, 0, "NotDef"},  {1, 1, "GETVER_ID"}, {2, 1, "GETVER_DSCR"}, {3, 1, "GETLASTERR"}, {4, 1, "GETERRDSCR"},
    {5, 1, "DLGSHOW"}, {6, 1, "DLGHIDE"},   {8, 3, "SETPARAMS"},   {9, 3, "GETPARAMS"},
};

inline constexpr UiDscr DLG_RET_TABLE[] = {
    {0, 0, "NotDef"},      {1, 1, "OK"},         {2, 2, "ERR_SYS"},
    {3, 2, "ERR_TIMEOUT"}, {4, 2, "ERR_CANCEL"}, {5, 2, "ERR_EMPTY"},
};

inline constexpr UiDscr DLG_FLD_TABLE[] = {
    {0, 0, "NotDef"},     {1, 2, "RET"},        {2, 2, "TITLE"},      {3, 2, "ECRID"},  {4, 2, "RECID"},
    {5, 2, "OPER"},       {6, 2, "AMOUNT"},     {7, 2, "TMOUT"},      {8, 2, "MSG"},    {9, 2, "INLINE"},
    {10, 2, "STATE"},     {11, 2, "BTSCANCEL"}, {12, 2, "BTHCANCEL"}, {13, 2, "YESNO"}, {14, 2, "MENU"},
};

// How the dialog answers a request.
enum UiCmdDisposition : int32_t {
    UI_DISP_NONE = 0,
    UI_DISP_DEFERRED = 1,
    UI_DISP_IMMEDIATE = 3,
};

class UiCmdVisitor;

class UiCmdObj {
public:
    UiCmdObj(const UiCmdObj&) = delete;
    UiCmdObj& operator=(const UiCmdObj&) = delete;
    virtual ~UiCmdObj();

    // The text form: rebuilt from the pairs for an object built by code, the
    // given text for one made from a text.
    virtual const char* toString();
    // Stores the pair (blanks trimmed at both ends of the value).
    virtual bool setParam(const char* name, const char* value);
    virtual void accept(UiCmdVisitor* visitor) = 0;
    // False for an empty text or when nothing follows the ':'.
    virtual bool parse(const std::string& text) = 0;

    int getParamCount();
    // Field code of the i-th pair (from 1, in name order); 0 outside the
    // range or for a name that is not in the field table.
    int getFieldCodeAt(int i);
    // The value of the field, "" when absent.
    std::string getParam(int fieldCode);

    const UiDscr* getCmd() const { return m_cmd; }
    int getCmdCode() const { return m_cmd->code; }
    const std::string& getCmdName() const { return m_cmdName; }
    bool isChanged() const { return m_changed != 0; }
    int32_t getDisposition() const { return m_disposition; }
    void setDisposition(int32_t d) { m_disposition = d; }

    // Look-ups by code and by exact name; row 0 when nothing matches.
    static const UiDscr* cmdByCode(int code);
    static const UiDscr* cmdByName(const char* name);
    static const UiDscr* retByCode(int code);
    static const UiDscr* retByName(const char* name);
    static const UiDscr* fldByCode(int code);
    static const UiDscr* fldByName(const char* name);

protected:
    explicit UiCmdObj(int cmdCode);
    explicit UiCmdObj(const std::string& text);
    bool parseText(const std::string& text);

private:
    uint8_t m_changed;
    int32_t m_disposition = UI_DISP_NONE;
    const UiDscr* m_cmd;
    std::string m_cmdName;
    std::string m_text;
    basalt::base::GRefPtr<basalt::utils::prop::AProperties> m_props;
};

class UiCmdRequest : public UiCmdObj {
public:
    explicit UiCmdRequest(const std::string& text);
    void accept(UiCmdVisitor* visitor) override;
    bool parse(const std::string& text) override;
};

class UiCmdResponce : public UiCmdObj {
public:
    explicit UiCmdResponce(int cmdCode) : UiCmdObj(cmdCode) {}
    void accept(UiCmdVisitor* visitor) override;
    bool parse(const std::string& text) override;
};

class UiCmdVisitor {
public:
    virtual void visit(UiCmdResponce* answer) = 0;
    virtual void visit(UiCmdRequest* request) = 0;

protected:
    ~UiCmdVisitor() = default;
};

}  // namespace basalt::ui
