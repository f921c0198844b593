// libFuzzer target: command sequences of an Ingenico or Castles pin pad after a
// purchase request, through the driver's command handling, its tag reader,
// the check and the record. An approval must be a plain approval of the
// purchase by a strict reading of the commands (an approving STORERC of a
// transaction begun after the request, the tags in their forms), and the
// record must hold the amount the pin pad gave.
#include <map>
#include <string>
#include <vector>

#include "prot/base/ReceiptFields.h"
#include "prot/impl/pinpad/ingenico/IngAnswerFields.h"
#include "prot/impl/ecr/EcrDataParams.h"
#include "prot/impl/pinpad/ingenico/MsgIngFromPos.h"
#include "prot/impl/pinpad/ingenico/ProtIngNIpp320.h"
#include "prot/impl/pinpad/ingenico/ProtIngReceipt.h"
#include "testing/pinpad_fuzz/FuzzOracle.h"
#include "testing/sess_runtime/DriverBench.h"

namespace {

using basalt::base::GRefPtr;
using prot::impl::pinpad::ingenico::MsgIngFromPos;
using prot::impl::pinpad::ingenico::ProtIngNIpp320;
using prot::impl::pinpad::ingenico::ProtIngReceipt;

struct Bench : pvtest::DriverBench<pvtest::RecordingSess, ProtIngReceipt> {
    explicit Bench(const char* type) {
        set("vantor.pinpad.type", type);
        set("vantor.pinpad.resp", "0");
        set("ui.dlg.pinpad", "0");
        set("prot.state.flag", "0");
        set("host.prot", "alone");
        newSession();
        takeOptions();
        putReceipt(new ProtIngReceipt(log.get()));
        putRequest(1, 1, "10000", 7);
    }
};

// An Ingenico or a Castles pin pad: one driver, two types.
Bench* bench(bool castles) {
    static Bench* ingenico = new Bench("ipp320");
    static Bench* dezo = new Bench("castles");
    return castles ? dezo : ingenico;
}

// The commands a sequence is made of: a kind byte, a length byte, params.
const char* const kWords[] = {"BEGINTR:", "STORERC:", "ENDTR", "PRINT:", "SETTAGS:", "STATUS:"};
constexpr size_t kWordCount = sizeof(kWords) / sizeof(kWords[0]);

struct Cmd {
    size_t word;
    std::string params;
};

std::vector<Cmd> commandsOf(const uint8_t* data, size_t size) {
    std::vector<Cmd> out;
    size_t pos = 0;
    while (pos + 2 <= size && out.size() < 32) {
        Cmd c;
        c.word = data[pos] % kWordCount;
        const size_t len = data[pos + 1];
        pos += 2;
        const size_t n = len < size - pos ? len : size - pos;
        c.params.assign(reinterpret_cast<const char*>(data + pos), n);
        pos += n;
        out.push_back(std::move(c));
    }
    return out;
}

// The tags the driver takes from an answer; the others are not read.
bool answerTag(const std::string& tag) {
    static const char* const kTags[] = {"1F29", "1F03", "1F1C", "9F02", "1F6C", "1F812A", "1F812B", "5F2A", "8A",
                                        "1F812C", "4F", "50", "57", "5A", "89", "95", "9A", "1F0F", "1F1E", "1F26",
                                        "1F38", "1F47", "1F60", "1F61", "1F63", "1F70", "5F22", "5F24", "9F1C",
                                        "9F21", "9F33", "1F801E", "1F831C", "1F8419"};
    for (const char* t : kTags) {
        if (tag == t)
            return true;
    }
    return false;
}

// The items of a BER-TLV block by tag text (bytes 0x00 and 0xFF where a tag
// would begin are padding: no tag starts with either); nothing when it is
// cut or gives a tag the driver takes twice with another value.
std::optional<std::map<std::string, std::string>> strictTlv(const std::string& b) {
    static const char hex[] = "0123456789ABCDEF";
    std::map<std::string, std::string> out;
    size_t pos = 0;
    while (pos < b.size()) {
        // Padding before, between and after the items.
        if (b[pos] == '\0' || b[pos] == '\xFF') {
            ++pos;
            continue;
        }
        std::string tag;
        const auto push = [&](unsigned char c) {
            tag.push_back(hex[c >> 4]);
            tag.push_back(hex[c & 0x0F]);
        };
        unsigned char first = static_cast<unsigned char>(b[pos++]);
        push(first);
        // The cryptogram's tag A1A1 is two bytes with a one-byte length; the
        // plain form cannot read it (0xA1 is no length byte).
        const bool cryptogram = first == 0xA1 && pos < b.size() && static_cast<unsigned char>(b[pos]) == 0xA1;
        if (cryptogram) {
            push(static_cast<unsigned char>(b[pos++]));
        } else if ((first & 0x1F) == 0x1F) {
            for (;;) {
                if (pos >= b.size())
                    return std::nullopt;
                const unsigned char c = static_cast<unsigned char>(b[pos++]);
                push(c);
                if ((c & 0x80) == 0)
                    break;
            }
        }
        if (pos >= b.size())
            return std::nullopt;
        size_t len = static_cast<unsigned char>(b[pos++]);
        if (!cryptogram && (len & 0x80) != 0) {
            const size_t bytes = len & 0x7F;
            if (bytes == 0 || bytes > 2 || b.size() - pos < bytes)
                return std::nullopt;
            len = 0;
            for (size_t i = 0; i < bytes; ++i)
                len = (len << 8) | static_cast<unsigned char>(b[pos++]);
        }
        if (len > b.size() - pos)
            return std::nullopt;
        const std::string value = b.substr(pos, len);
        pos += len;
        const auto [it, fresh] = out.emplace(tag, value);
        if (!fresh && it->second != value && answerTag(tag))
            return std::nullopt;
    }
    return out;
}

// BCD bytes as their digits; nothing when a nibble is no digit.
std::optional<std::string> bcd(const std::string& v) {
    std::string out;
    for (unsigned char c : v) {
        if ((c >> 4) > 9 || (c & 0x0F) > 9)
            return std::nullopt;
        out.push_back(static_cast<char>('0' + (c >> 4)));
        out.push_back(static_cast<char>('0' + (c & 0x0F)));
    }
    return out;
}

// STORERC's approving codes.
bool storeRcApproves(const std::string& code) {
    const auto n = ppfuzz::digitsNumber(code, 1, 9);
    return n && (*n == 0 || *n == 1 || *n == 3 || *n == 20 || *n == 959);
}

// Tag 8A's approving values: EMV's offline approvals and the ISO 8583 codes
// a host may put there.
bool emvCodeApproves(const std::string& v) {
    for (const char* ok : {"00", "Y1", "Y2", "Y3", "08", "10", "11", "16"}) {
        if (v == ok)
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte chooses the pin pad's type; the commands follow.
    if (size == 0)
        return 0;
    const std::vector<Cmd> cmds = commandsOf(data + 1, size - 1);
    if (cmds.empty())
        return 0;
    Bench* b = bench((data[0] & 1) != 0);
    // One input's log lines at a time: kept, they would grow without end.
    b->log->clear();
    b->receipt->clearReceipt(nullptr);
    GRefPtr<ProtIngNIpp320> drv(new ProtIngNIpp320(212));
    drv->initInstance(b->sess.get());
    drv->setRequest(b->request.get());
    // No line: the request goes nowhere, and what it sets up stands.
    drv->doInitiateTrans(100);
    bool first = true;
    for (const Cmd& c : cmds) {
        const std::string frame = std::string("\x01", 1) + static_cast<char>(0) + static_cast<char>(0) +
                                  kWords[c.word] + c.params;
        std::string f = frame;
        const size_t len = f.size() - 3;
        f[1] = static_cast<char>((len >> 8) & 0xFF);
        f[2] = static_cast<char>(len & 0xFF);
        drv->setLastCmd(GRefPtr<MsgIngFromPos>(
            new MsgIngFromPos(drv->getLogger(), reinterpret_cast<const unsigned char*>(f.data()), static_cast<int>(f.size()))));
        drv->dispatchCommand();
        if (drv->isCmdEndTr()) {
            if (!first)
                drv->workENDTR();
            break;
        }
        first = false;
    }
    drv->checkAnswer();
    const std::string code = b->code();
    if (std::getenv("PPFUZZ_SHOW") != nullptr)
        std::fprintf(stderr, "code %s\n", code.c_str());
    drv->disconnect();
    if (code != "000")
        return 0;

    // The strict reading: the transaction begins with BEGINTR or a command
    // but STORERC, ENDTR and PRINT; an approving STORERC counts only then.
    bool begun = false;
    bool declined = false;
    std::string lastRc;
    bool rcInTransaction = false;
    std::map<std::string, std::string> tags;
    for (const Cmd& c : cmds) {
        const std::string word = kWords[c.word];
        if (word == "STORERC:") {
            // The code is the params' text, up to a first zero byte.
            const std::string rc = c.params.substr(0, c.params.find('\0'));
            if (begun || !storeRcApproves(rc)) {
                lastRc = rc;
                rcInTransaction = begun;
                declined = declined || !storeRcApproves(rc);
            }
            continue;
        }
        if (word == "ENDTR") {
            if (begun || declined)
                break;
            continue;
        }
        if (word == "PRINT:")
            continue;
        begun = true;
        if (word == "SETTAGS:") {
            const auto items = strictTlv(c.params);
            if (!items)
                ppfuzz::approvedWrongly("ingenico", "a SETTAGS block is cut or gives a tag twice");
            for (const auto& [tag, value] : *items)
                tags[tag] = value;
        }
    }
    if (!rcInTransaction || !storeRcApproves(lastRc))
        ppfuzz::approvedWrongly("ingenico", "no approving STORERC of a transaction begun after the request");
    const auto tag = [&](const char* t) -> const std::string* {
        auto it = tags.find(t);
        return it != tags.end() ? &it->second : nullptr;
    };
    std::optional<uint64_t> amount;
    if (const std::string* v = tag("9F02")) {
        const auto digits = bcd(*v);
        amount = digits && v->size() <= 6 ? ppfuzz::digitsNumber(*digits, 1, 12) : std::nullopt;
        if (!amount || *amount > 10000)
            ppfuzz::approvedWrongly("ingenico", "9F02 is no amount up to the one asked");
    }
    if (const std::string* v = tag("5F2A")) {
        const auto digits = bcd(*v);
        if (!digits || digits->size() != 4 || (*digits)[0] != '0' || !ppfuzz::sameCurrency(digits->substr(1), "643"))
            ppfuzz::approvedWrongly("ingenico", "5F2A is not the request's currency");
    }
    if (const std::string* v = tag("8A"); v != nullptr && !emvCodeApproves(*v))
        ppfuzz::approvedWrongly("ingenico", "8A does not approve");
    if (const std::string* v = tag("1F812C"); v != nullptr && !storeRcApproves(*v))
        ppfuzz::approvedWrongly("ingenico", "1F812C does not approve");
    // An amount of 0 approves nothing, unless the answer states the whole
    // amount as its discount.
    if (amount && *amount == 0 && tag("1F812B") == nullptr)
        ppfuzz::approvedWrongly("ingenico", "an approval of nothing");
    // The record holds the amount the pin pad gave.
    if (amount && *amount > 0 && !ppfuzz::sameRecorded(b->param(prot::base::F_AMOUNT), std::to_string(*amount)))
        ppfuzz::approvedWrongly("ingenico", "the record's amount is not the pin pad's");
    return 0;
}
