#include "prot/impl/pinpad/unipos/UniAnswerFields.h"

#include <map>
#include <string>

#include "prot/impl/pinpad/unipos/MsgUniObj.h"
#include "prot/impl/pinpad/unipos/UniposTables.h"

namespace prot::impl::pinpad::unipos {

namespace {

using prot::impl::pinpad::PpAnswerField;
using prot::impl::pinpad::PpFieldForm;
using prot::impl::pinpad::PpFieldKind;
using prot::impl::pinpad::PpFieldRole;

constexpr const char* const STATUS_OK[] = {"1", nullptr};

// Amounts are kopecks of at most twelve digits, the currency three digits,
// the operation and the status small numbers. The host code (field 15) is
// read by the result handling: one that is no number is an answer error of
// its own (957), and with status 1 any number approves.
constexpr PpAnswerField ANSWER_FIELDS[] = {
    {enUniFldId00Amount, "Amount", PpFieldKind::Money, PpFieldRole::Amount, PpFieldForm::AmountKopecks, 1, 12, nullptr,
     nullptr},
    {enUniFldId04Currency, "Currency", PpFieldKind::Money, PpFieldRole::Currency, PpFieldForm::Currency, 3, 3, nullptr,
     nullptr},
    {enUniFldId06DataTime, "DataTime", PpFieldKind::Other, PpFieldRole::None, PpFieldForm::Text, 0, 0, nullptr,
     nullptr},
    {enUniFldId10Pan, "Pan", PpFieldKind::Other, PpFieldRole::None, PpFieldForm::Text, 0, 0, nullptr, nullptr},
    {enUniFldId13AuthCode, "AuthCode", PpFieldKind::Other, PpFieldRole::None, PpFieldForm::Text, 0, 0, nullptr,
     nullptr},
    {enUniFldId14RRN, "RRN", PpFieldKind::NamesRequest, PpFieldRole::Rrn, PpFieldForm::Text, 0, 0, nullptr, nullptr},
    {enUniFldId15HostRespCode, "HRespCode", PpFieldKind::ApprovalMark, PpFieldRole::Mark, PpFieldForm::Text, 0, 0,
     nullptr, nullptr},
    {enUniFldId19RetDataDop, "RetDataDop", PpFieldKind::Other, PpFieldRole::None, PpFieldForm::Text, 0, 0, nullptr,
     nullptr},
    {enUniFldId25OpCode, "OpCode", PpFieldKind::NamesRequest, PpFieldRole::Oper, PpFieldForm::Digits, 1, 3, nullptr,
     nullptr},
    // The receipt number and the terminal id are no repeat of the request's:
    // the result reads no field 26, and its field 27 is the pin pad's own.
    {enUniFldId26TrIdExt, "TrIdExt", PpFieldKind::Other, PpFieldRole::None, PpFieldForm::Digits, 1, 12, nullptr,
     nullptr},
    {enUniFldId27Tid, "Tid", PpFieldKind::Other, PpFieldRole::None, PpFieldForm::Text, 0, 0, nullptr, nullptr},
    {enUniFldId28Merchant, "Merchant", PpFieldKind::Other, PpFieldRole::None, PpFieldForm::Text, 0, 0, nullptr,
     nullptr},
    {enUniFldId39TrStatus, "TrStatus", PpFieldKind::ApprovalMark, PpFieldRole::Result, PpFieldForm::Digits, 1, 3,
     STATUS_OK, nullptr},
    {enUniFldId67UserCmdResult, "UCmdResult", PpFieldKind::ApprovalMark, PpFieldRole::Mark, PpFieldForm::Digits, 1, 3,
     nullptr, nullptr},
    {enUniFldId70DataCryptogram, "DataCrypt", PpFieldKind::Other, PpFieldRole::None, PpFieldForm::Bytes, 0, 0,
     nullptr, nullptr},
    {enUniFldId76ReqToCash, "ReqToCash", PpFieldKind::Other, PpFieldRole::None, PpFieldForm::Bytes, 0, 0, nullptr,
     nullptr},
    {enUniFldId86DopTrData, "TrDopData", PpFieldKind::Other, PpFieldRole::None, PpFieldForm::Bytes, 0, 0, nullptr,
     nullptr},
    {enUniFldId90PrintData, "DataPrint", PpFieldKind::Other, PpFieldRole::None, PpFieldForm::Bytes, 0, 0, nullptr,
     nullptr},
};

// A stated length of 65535 takes the rest of the body.
constexpr int LENGTH_REST = 0xFFFF;

} // namespace

const PpAnswerField* getUniAnswerTable(size_t& count) {
    count = sizeof(ANSWER_FIELDS) / sizeof(ANSWER_FIELDS[0]);
    return ANSWER_FIELDS;
}

prot::impl::pinpad::PpAnswerFields newUniAnswerFields() {
    return prot::impl::pinpad::PpAnswerFields(ANSWER_FIELDS);
}

bool readUniAnswerBody(const unsigned char* body, int length, prot::impl::pinpad::PpAnswerFields& fields) {
    fields.beginMessage();
    if (body == nullptr || length <= 0) {
        fields.markUnreadable();
        return false;
    }
    // Every value as given, for a field given twice (whatever its id).
    std::map<int32_t, std::string> given;
    int pos = 0;
    while (pos < length) {
        const int32_t id = body[pos++];
        if (length - pos < 2) {
            fields.markUnreadable();
            return false;
        }
        int stated = body[pos] | (body[pos + 1] << 8);
        pos += 2;
        if (stated == LENGTH_REST) {
            stated = length - pos;
        } else if (stated > length - pos) {
            fields.markUnreadable();
            return false;
        }
        const unsigned char* value = body + pos;
        pos += stated;
        std::string bytes(reinterpret_cast<const char*>(value), static_cast<size_t>(stated));
        const auto seen = given.find(id);
        if (seen != given.end()) {
            if (seen->second != bytes) {
                fields.markUnreadable();
                return false;
            }
            continue;
        }
        given.emplace(id, std::move(bytes));
        if (!fields.putId(id, value, static_cast<size_t>(stated)))
            return false;
    }
    return true;
}

bool readUniAnswer(const MsgUniObj& msg, prot::impl::pinpad::PpAnswerFields& fields) {
    const basalt::base::GCharBuffer& raw = msg.getRawBuffer();
    return readUniAnswerBody(raw.getData(), raw.getSize(), fields);
}

} // namespace prot::impl::pinpad::unipos
