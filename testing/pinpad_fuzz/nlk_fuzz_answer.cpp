// libFuzzer target: operation answers of an nlk pin pad through the driver's
// JSON reader, check and record. An approval must be a plain approval of
// the request by a strict reading of the JSON object, and the record must
// hold what the answer gave.
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <set>
#include <string>

#include "prot/base/ReceiptFields.h"
#include "prot/impl/pinpad/nlkbase/MsgNlkObj.h"
#include "prot/impl/pinpad/nlkbase/PrNlkMain.h"
#include "prot/impl/pinpad/nlkbase/PrNlkReceipt.h"
#include "testing/pinpad_fuzz/FuzzOracle.h"
#include "testing/sess_runtime/DriverBench.h"

namespace {

using basalt::base::GRefPtr;
using prot::impl::pinpad::nlkbase::MsgNlkObj;
using prot::impl::pinpad::nlkbase::PrNlkMain;
using prot::impl::pinpad::nlkbase::PrNlkReceipt;

class Driver : public PrNlkMain {
public:
    void setMsgIn(MsgNlkObj* msg) { m_pMsgIn = msg; }
    void setMsgOut(MsgNlkObj* msg) { m_pMsgOut = msg; }
};

struct Oper {
    int32_t code;
    const char* name;
    bool money;  // the request sends the amount 101.50
    const char* rrn;
};
constexpr Oper kOpers[] = {{1, "payment", true, ""},
                           {3, "refund", true, ""},
                           {2, "reversal", false, "123456789012"},
                           {4, "reconciliation", false, ""}};
constexpr size_t kOperCount = sizeof(kOpers) / sizeof(kOpers[0]);

struct Bench : pvtest::DriverBench<pvtest::RecordingSess, PrNlkReceipt> {
    Bench() {
        set("vantor.pinpad.type", "nlkbase");
        set("ui.dlg.pinpad", "0");
        set("prot.state.flag", "0");
        resetRtLine();
        newSession();
        putRequest(15, 1, "10150", 42);
        putReceipt(new PrNlkReceipt(sess->getLoggerPtr(), sess.get()));
        takeOptions();
        driver = new Driver();
        driver->initInstance(sess.get());
        for (size_t i = 0; i < kOperCount; ++i) {
            request->setReqType(kOpers[i].code);
            request->setRrn(kOpers[i].rrn);
            sent[i] = new MsgNlkObj();
            sent[i]->createEcrRequest(request.get(), opts.get());
        }
    }
    GRefPtr<Driver> driver;
    GRefPtr<MsgNlkObj> sent[kOperCount];
};

Bench* bench() {
    static Bench* b = new Bench();
    return b;
}

// The digits of an amount in roubles ("101.50", "7", "0.5") as kopecks.
std::optional<uint64_t> kopecks(const std::string& text) {
    const size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    std::string cents = point == std::string::npos ? "00" : text.substr(point + 1);
    if (point != std::string::npos && (cents.empty() || cents.size() > 2))
        return std::nullopt;
    cents.resize(2, '0');
    if (!ppfuzz::allDigits(whole) || !ppfuzz::allDigits(cents) || whole.size() > 10)
        return std::nullopt;
    return ppfuzz::digitsNumber(whole + cents, 1, 12);
}

// Members read as a number, a code or a reference: the answer's own check
// and what the record writes so.
constexpr const char* kCodeMembers[] = {
    "operation",       "amount",          "oldAmount", "responseCode", "referenceNumber", "external_id",
    "numberOfTransactions", "operationType", "transactionTime", "aid", "authCode", "maskedNumber",
    "mid",             "tid",             "transactionNumber", "tsi"};

bool hasControlByte(const std::string& s) {
    for (unsigned char c : s) {
        if (c < 0x20 || c == 0x7F)
            return true;
    }
    return false;
}

// A member's text as the driver's member store keeps it: a zero byte as a
// blank, without the blanks (' ' only) at either end.
std::string storedText(std::string s) {
    for (char& c : s) {
        if (c == '\0')
            c = ' ';
    }
    while (!s.empty() && s.front() == ' ')
        s.erase(0, 1);
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// A member's value as the member store keeps it: a text as above, a
// number as its decimal text (a fraction as the serialiser writes it), an
// object, an array or any other value by the word for its kind.
std::string memberText(const rapidjson::Value* v) {
    if (v == nullptr)
        return std::string();
    if (v->IsString())
        return storedText(std::string(v->GetString(), v->GetStringLength()));
    if (v->IsInt64())
        return std::to_string(v->GetInt64());
    if (v->IsUint64())
        return std::to_string(v->GetUint64());
    if (v->IsNumber()) {
        rapidjson::StringBuffer out;
        rapidjson::Writer<rapidjson::StringBuffer> writer(out);
        v->Accept(writer);
        return std::string(out.GetString(), out.GetSize());
    }
    if (v->IsObject())
        return "Object";
    if (v->IsArray())
        return "Array";
    return "Unknown";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const size_t which = data[0] % kOperCount;
    const Oper& op = kOpers[which];
    Bench* b = bench();
    // One input's log lines at a time: kept, they would grow without end.
    b->log->clear();
    b->receipt->clearReceipt(nullptr);
    b->request->setReqType(op.code);
    b->request->setRrn(op.rrn);
    GRefPtr<MsgNlkObj> in(new MsgNlkObj());
    in->assignMsgPpEcr(data + 1, static_cast<int32_t>(size - 1));
    if (in->getMsgKind() != 2)
        return 0;
    b->driver->setMsgOut(b->sent[which].get());
    b->driver->setMsgIn(in.get());
    b->driver->doHndlResult();
    if (std::getenv("PPFUZZ_SHOW") != nullptr)
        std::fprintf(stderr, "code %s\n", b->code().c_str());
    if (b->code() != "000")
        return 0;

    // The text the pin pad sent ends at its first zero byte.
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    text = text.substr(0, text.find('\0'));
    rapidjson::Document doc;
    doc.Parse(text.c_str(), text.size());
    if (doc.HasParseError() || !doc.IsObject())
        ppfuzz::approvedWrongly("nlk", "the answer is no single JSON object");
    std::set<std::string> names;
    for (auto it = doc.MemberBegin(); it != doc.MemberEnd(); ++it) {
        const std::string name(it->name.GetString(), it->name.GetStringLength());
        for (unsigned char c : name) {
            if (c < 0x20 || c == 0x7F)
                ppfuzz::approvedWrongly("nlk", "a member name holds a control byte");
        }
        if (!names.insert(name).second)
            ppfuzz::approvedWrongly("nlk", "a member is given twice");
        if (ppfuzz::oneOf(name, kCodeMembers) && it->value.IsString() &&
            hasControlByte(std::string(it->value.GetString(), it->value.GetStringLength())))
            ppfuzz::approvedWrongly("nlk", "a member read as a number, code or reference holds a control byte");
    }
    const auto member = [&](const char* name) -> const rapidjson::Value* {
        auto it = doc.FindMember(name);
        return it != doc.MemberEnd() ? &it->value : nullptr;
    };
    const rapidjson::Value* oper = member("operation");
    if (oper == nullptr || !oper->IsString() || memberText(oper) != op.name)
        ppfuzz::approvedWrongly("nlk", "the operation is not the request's");
    const rapidjson::Value* rc = member("responseCode");
    const bool rcZero = rc != nullptr && ((rc->IsUint64() && rc->GetUint64() == 0) ||
                                          (rc->IsString() && ppfuzz::digitsNumber(memberText(rc), 1, 4) == 0u));
    if (!rcZero)
        ppfuzz::approvedWrongly("nlk", "the response code is no 0");
    const rapidjson::Value* amount = member("amount");
    std::optional<uint64_t> answered;
    if (amount != nullptr) {
        answered = kopecks(memberText(amount));
        if (!answered)
            ppfuzz::approvedWrongly("nlk", "the amount is no amount in roubles");
        if (op.money && *answered > 10150)
            ppfuzz::approvedWrongly("nlk", "the amount is above the one asked");
    }
    const rapidjson::Value* rrn = member("referenceNumber");
    if (*op.rrn != '\0' && rrn != nullptr &&
        !ppfuzz::sameRecorded(memberText(rrn), op.rrn))
        ppfuzz::approvedWrongly("nlk", "the RRN names another transaction");
    // The record holds what the answer gave.
    if (answered && b->param(prot::base::F_AMOUNT) != std::to_string(*answered))
        ppfuzz::approvedWrongly("nlk", "the record's amount is not the answer's");
    // Texts travel in UTF-8 and are recorded in cp1251: the RRN is compared
    // where it is plain ASCII.
    const auto ascii = [](const std::string& t) {
        for (unsigned char c : t) {
            if (c >= 0x80)
                return false;
        }
        return true;
    };
    if (rrn != nullptr && ascii(memberText(rrn)) && b->param(prot::base::F_RRN) != memberText(rrn))
        ppfuzz::approvedWrongly("nlk", "the record's RRN is not the answer's");
    const struct {
        const char* name;
        int32_t param;
    } recorded[] = {{"tid", prot::base::F_TID},       {"mid", prot::base::F_MID}, {"authCode", prot::base::F_AUTHID},
                    {"aid", prot::base::F_APPID},     {"tsi", prot::base::F_TC},
                    {"transactionNumber", prot::base::F_INVNMB}};
    for (const auto& r : recorded) {
        const rapidjson::Value* v = member(r.name);
        if (v != nullptr && v->IsString() && ascii(memberText(v)) && b->param(r.param) != memberText(v) &&
            member("numberOfTransactions") == nullptr && member("operationType") == nullptr)
            ppfuzz::approvedWrongly("nlk", std::string("the record's ") + r.name + " is not the answer's");
    }
    return 0;
}
