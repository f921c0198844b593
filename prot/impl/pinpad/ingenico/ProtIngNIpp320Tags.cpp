// Transaction data of the Ingenico driver: the GETTAGS answer built from the
// request, the SETTAGS / TRANSACTIONDATA items written into the receipt, the
// password-dialog parameters and results, and the phone number.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "framework/base/GCardMask.h"
#include "framework/base/GTlv.h"
#include "framework/logger/LogHelper.h"
#include "framework/sys/ASystemTime.h"
#include "prot/base/PrDataTrack1.h"
#include "prot/base/PrDataTrack2.h"
#include "prot/base/ProtOptTable.h"
#include "prot/base/ReceiptFields.h"
#include "prot/impl/pinpad/ingenico/ProtIngNIpp320.h"
#include "prot/sess/ASessObj.h"

namespace prot::impl::pinpad::ingenico {

using basalt::base::GBaseObj;
using basalt::base::GCharBuffer;
using basalt::base::GRefPtr;
using basalt::logger::LogHelper;
using basalt::utils::GTlv;
using basalt::utils::GTlvItNew;
using prot::base::ProtOptions;
using prot::impl::ecr::EcrDataRequest;
using String = ProtIngNIpp320::String;
using Bytes = std::vector<unsigned char>;

namespace {

// Rows of the main tag dictionary used by the handlers.
enum : int32_t {
    // These are row ids for findTagById, not the tag bytes. They must agree with the ids in the
    // main dictionary, since GETTAGS looks up tag and length by them and SETTAGS switches on the
    // id of the row it found.
    TagCondCode = 1,
    TagApplicationId = 2,
    TagApplicationLabel = 3,
    TagTrack2 = 4,
    TagPan = 5,
    TagAuthCode = 8,
    TagResponseCode = 9,
    TagTvr = 10,
    TagTransDate = 11,
    TagRrn = 15,
    TagTrxIdCrm = 16,
    TagEmvData = 23,
    Tag1F1C = 24,
    TagTmsId = 26,
    TagCardType = 28,
    TagIdOper = 29,
    TagMerchantId = 30,
    TagMerchantNew = 32,
    TagCvv2 = 35,
    TagProcFlag0 = 36,
    TagProcFlag1 = 37,
    TagOnOffline = 38,
    TagCFlag = 39,
    TagDFlag = 40,
    TagAmountTotal = 41,
    TagTrack1 = 43,
    TagCardholderName = 44,
    TagReceiptNumber = 45,
    TagCardExpiry = 46,
    TagClTransId = 47,
    TagCurrency = 48,
    TagAmount = 51,
    TagIacDef = 55,
    TagIacDen = 56,
    TagIacOnl = 57,
    TagTerminalId = 60,
    TagTransTime = 61,
    TagTc = 65,
    TagFormFactor = 73,
    TagOrderId = 78,
    TagCommission = 80,
    TagDiscount = 81,
    TagCdValue = 84,
    TagMfId = 93,
    TagQrTransId = 96,
};

// Bounds for the index into m_arrTid. Entry 0 exists but is not sent: a cash register id of 0 adds
// no terminal id to the answer.
constexpr int32_t TID_FIRST = 1;
constexpr int32_t TID_LAST = 9;  // the terminal-id table has entries 0 to 9
// A shorter configured id is treated as not set and is left out of the answer.
constexpr size_t TID_MIN_LEN = 6;
constexpr size_t ORDER_ID_MAX = 32;
constexpr size_t SBP_ID_MIN = 11;
constexpr int TVR_LEN = 5;
constexpr size_t CRYPTOGRAM_FULL = 64;
// Only requests with this protocol id carry the commission or discount and the condition code.
constexpr int32_t PROT_VARIANT_CD = 17;
// Operation codes, compared with the request's type when GETTAGS is built and with getOper() when
// SETTAGS is read.
constexpr int32_t OPER_PURCHASE = 1;
constexpr int32_t OPER_VOID = 2;
constexpr int32_t OPER_REFUND = 3;
constexpr int32_t OPER_COMPLETION = 10;
constexpr int32_t OPER_TECH_CANCEL = 27;
constexpr int32_t OPER_COPY = 32;
constexpr int32_t OPER_LOAD_PARAMS = 35;
constexpr int32_t OPER_LOAD_SOFT = 36;
constexpr int32_t OPER_DUPLICATE = 41;
constexpr int32_t OPER_VOID_LAST = 59;
constexpr int32_t OPER_VOID_RRN = 60;
constexpr int32_t OPER_SBP_PURCHASE = 70;
constexpr int32_t OPER_SBP_REFUND = 71;
// Ends each field of the password-dialog parameters.
constexpr char ESC = '\x1b';

const char kHexUpper[] = "0123456789ABCDEF";
const char kHexLower[] = "0123456789abcdef";

// Whether the bytes are whole items as the tag parser reads them: padding
// bytes 0x00 and 0xFF between items, tags of up to three bytes, a length of
// one byte or 0x81 / 0x82 and one or two bytes, a value within the bytes;
// a tag of the extra dictionary is two bytes with a one-byte length. The
// parser drops a cut or malformed item silently; the answer then is not
// whole.
bool wholeItems(const unsigned char* p, int n, const BerTagDict& ext) {
    // Walks the bytes item by item without keeping anything; pos stands at the start of an item or
    // of padding. The bytes 9F 02 01 05 are one whole item: two tag bytes, length 1, one value
    // byte. With length 02 the value would end past the data and the result is false. No bytes at
    // all count as whole.
    int pos = 0;
    while (pos < n) {
        const unsigned b = p[pos];
        if (b == 0x00 || b == 0xFF) {
            ++pos;
            continue;
        }
        // The extra dictionary is asked before the general tag rules are applied. Its tags are two
        // bytes by definition, even where the first byte alone would read as a one-byte tag.
        if (pos + 2 <= n) {
            const char two[5] = {kHexUpper[p[pos] >> 4], kHexUpper[p[pos] & 0x0F], kHexUpper[p[pos + 1] >> 4],
                                 kHexUpper[p[pos + 1] & 0x0F], '\0'};
            if (AProtIngBase::findTag(ext, two) != nullptr) {
                // The first test protects the second, which reads the length byte at pos + 2.
                if (pos + 3 > n || pos + 3 + p[pos + 2] > n)
                    return false;
                pos += 3 + p[pos + 2];
                continue;
            }
        }
        int at = pos + 1;
        // Five low bits set mean that more tag bytes follow, and a high bit in such a byte means
        // yet another one comes. The count starts at the first byte, so a fourth byte is refused.
        if ((b & 0x1F) == 0x1F) {
            int tagLength = 1;
            for (;;) {
                if (at >= n || ++tagLength > 3)
                    return false;
                if ((p[at++] & 0x80) == 0)
                    break;
            }
        }
        if (at >= n)
            return false;
        const unsigned l = p[at++];
        int length = 0;
        if (l < 0x80) {
            length = static_cast<int>(l);
        } else if (l == 0x81 || l == 0x82) {
            // The low part of the byte is the number of length bytes, highest first: 82 01 00 is
            // 256. Two bytes give at most 65535, so the sum with the position stays small.
            const int bytes = static_cast<int>(l - 0x80);
            if (at + bytes > n)
                return false;
            for (int i = 0; i < bytes; ++i)
                length = length * 256 + p[at++];
        } else {
            return false;
        }
        if (at + length > n)
            return false;
        pos = at + length;
    }
    return true;
}

// The leading number of a cash-register value as strtoll reads it (0 when
// it is none): only tells whether an RRN or transaction id was given.
long long toLong(const String& text) {
    // Reading stops at the first character that is no digit, and a number too large is clamped to
    // the largest value, so an overlong RRN still counts as given. Callers that send or store the
    // id use the original text, not this number.
    return std::strtoll(text.c_str(), nullptr, 10);
}

// Packed BCD of a decimal text, right-aligned in n bytes; up to 2n digits,
// the high ones dropped. A text that is no number (or a negative one) is 0.
Bytes bcdOf(const String& text, int n) {
    // Filled from the last byte, two digits a round: "12345" in 6 bytes becomes 00 00 00 01 23 45.
    // Bytes the number does not reach stay zero.
    long long v = toLong(text);
    if (v < 0)
        v = 0;
    Bytes out(static_cast<size_t>(n), 0);
    for (int i = n - 1; i >= 0 && v > 0; --i) {
        const int lo = static_cast<int>(v % 10);
        v /= 10;
        const int hi = static_cast<int>(v % 10);
        v /= 10;
        out[static_cast<size_t>(i)] = static_cast<unsigned char>(hi << 4 | lo);
    }
    return out;
}

// The text trimmed of pad characters (leading ones always, trailing ones when
// asked), its first n characters at the end of n bytes, pad in front. With
// trailing trimmed, pad characters at the end of the cut text are pad too and
// go to the front ("12345678901 9" in 12 bytes is " 12345678901").
Bytes rightAligned(const String& text, int n, char pad, bool trimTrailing) {
    // b and e enclose the text without its padding, and the cut to n bytes is counted from b. A
    // text of pad characters alone gives a field full of pad, and n = 0 gives no bytes.
    size_t b = 0;
    size_t e = text.size();
    while (b < e && text[b] == pad)
        ++b;
    while (trimTrailing && e > b && text[e - 1] == pad)
        --e;
    size_t len = e - b;
    if (len > static_cast<size_t>(n))
        len = static_cast<size_t>(n);
    // The cut may have ended right behind a pad character inside the text, so the end is trimmed
    // again on the shortened length.
    while (trimTrailing && len > 0 && text[b + len - 1] == pad)
        --len;
    Bytes out(static_cast<size_t>(n), static_cast<unsigned char>(pad));
    std::memcpy(out.data() + (static_cast<size_t>(n) - len), text.data() + b, len);
    return out;
}

// The text's first characters from byte 0 on, zero bytes after them.
Bytes leftAligned(const String& text, int n) {
    // The characters are copied as they are, not packed as in bcdOf: "150" in 5 bytes is 31 35 30
    // 00 00. A longer text is cut at n.
    Bytes out(static_cast<size_t>(n), 0);
    const size_t len = text.size() < static_cast<size_t>(n) ? text.size() : static_cast<size_t>(n);
    std::memcpy(out.data(), text.data(), len);
    return out;
}

// The number's low byte first over n bytes.
Bytes littleEndian(uint32_t v, int n) {
    // The number 258 in 4 bytes is 02 01 00 00; leOf reads this order back. The shift is meant for
    // n up to 4, the bytes of the number.
    Bytes out(static_cast<size_t>(n), 0);
    for (int i = 0; i < n; ++i)
        out[static_cast<size_t>(i)] = static_cast<unsigned char>(v >> (8 * i));
    return out;
}

// Two capitals or digits a byte with leading zeros kept, so the text is exactly 2n long and 0A
// stays "0A".
String hexOf(const unsigned char* p, int n) {
    String out;
    out.reserve(static_cast<size_t>(n) * 2);
    for (int i = 0; i < n; ++i) {
        out.push_back(kHexUpper[p[i] >> 4]);
        out.push_back(kHexUpper[p[i] & 0x0F]);
    }
    return out;
}

// ---- renderings of a received value

String textOf(const unsigned char* p, int n) {
    // The value need not end in a zero byte: the scan stops at n. Anything after a first zero byte
    // is dropped, which removes zero padding and a sent terminator.
    int len = 0;
    while (len < n && p[len] != 0)
        ++len;
    return String(reinterpret_cast<const char*>(p), static_cast<size_t>(len));
}

// Each nibble as a decimal number, high nibble first.
String digitsOf(const unsigned char* p, int n) {
    // Nibbles of 10 and above take two characters, so 1A becomes "110" and the text can be longer
    // than 2n.
    String out;
    out.reserve(static_cast<size_t>(n) * 2);
    for (int i = 0; i < n; ++i) {
        for (int nib : {p[i] >> 4, p[i] & 0x0F}) {
            if (nib >= 10)
                out.push_back('1');
            out.push_back(static_cast<char>('0' + nib % 10));
        }
    }
    return out;
}

// The bytes 00 01 50 give "150". A value of zeros gives an empty text, which the fee handling
// takes as no fee.
String digitsNoLeadingZeros(const unsigned char* p, int n) {
    const String d = digitsOf(p, n);
    const size_t at = d.find_first_not_of('0');
    return at == String::npos ? String() : String(d.substr(at));
}

// Lower-case nibbles; the first 'd' becomes '=', the text ends before 'f'.
String trackOf(const unsigned char* p, int n) {
    String out;
    out.reserve(static_cast<size_t>(n) * 2);
    for (int i = 0; i < n; ++i) {
        out.push_back(kHexLower[p[i] >> 4]);
        out.push_back(kHexLower[p[i] & 0x0F]);
    }
    // The bytes 12 34 D2 51 2F become "1234=2512": the separator is replaced and the filler cut
    // off. A value of decimal digits alone passes unchanged, which is why dates and times are read
    // with this function too.
    const size_t sep = out.find('d');
    if (sep != String::npos)
        out[sep] = '=';
    const size_t end = out.find('f');
    if (end != String::npos)
        out.resize(end);
    return out;
}

// Upper-case nibbles; trailing 'F' removed, other non-digits starred.
String cardNumberOf(const unsigned char* p, int n) {
    String out;
    out.reserve(static_cast<size_t>(n) * 2);
    for (int i = 0; i < n; ++i) {
        out.push_back(kHexUpper[p[i] >> 4]);
        out.push_back(kHexUpper[p[i] & 0x0F]);
    }
    // The filler goes first, since the loop below would turn it into stars: 12 34 5F gives
    // "12345", not "12345*".
    while (!out.empty() && out.back() == 'F')
        out.pop_back();
    for (char& c : out)
        if (c < '0' || c > '9')
            c = '*';
    return out;
}

// Low byte first, at most the first four bytes: 2C 01 is 300. An empty value reads as 0, so
// callers cannot tell it from a sent zero.
uint32_t leOf(const unsigned char* p, int n) {
    uint32_t v = 0;
    const int m = n < 4 ? n : 4;
    for (int i = m - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

// The current date or time as "%02d%02d%02d"; the fallback without a system.
String nowText(basalt::sys::AGSystem* sys, bool date, const String& fallback) {
    // The caller passes the pin pad's own value as the fallback, used when the system or its clock
    // object is missing.
    if (sys == nullptr)
        return fallback;
    GRefPtr<basalt::sys::ASystemTime> t = sys->createSystemTime();
    if (t.isNull())
        return fallback;
    if (date)
        return String::format("%02d%02d%02d", t->getDay(), t->getMonth(), t->getShortYear());
    return String::format("%02d%02d%02d", t->getHour(), t->getMinute(), t->getSecond());
}

// Card data that no log shows in clear: the card number and track 2 are
// starred with the card-data mask as the text they carry, the other items
// (track 1, cardholder name, expiry, CVV2) are starred whole.
bool isCardDataTag(int32_t id) {
    // loggedItem hides a value only if its id is listed here; any other item it returns as
    // encoded. A new tag that carries card data has to be added to this list.
    return id == TagPan || id == TagTrack2 || id == TagTrack1 || id == TagCardholderName || id == TagCardExpiry ||
           id == TagClTransId || id == TagCvv2;
}

// The encoded item for the "Value:" dump; card data hidden in the copy.
Bytes loggedItem(int32_t id, const GTlvItNew& item) {
    Bytes enc;
    item.encodeTo(enc);
    if (!isCardDataTag(id))
        return enc;
    const int n = item.getValueSize();
    // The value is the tail of the encoded item, so what remains in front is the tag and its
    // length. That part stays readable in the log.
    const size_t head = enc.size() - static_cast<size_t>(n);
    const unsigned char* v = item.getValueData();
    enc.resize(head);
    // These two are masked as text, so the hidden copy can be longer than the value it replaces
    // while its length bytes still give the original size. The copy is for the log alone and is
    // not parsed again.
    if (id == TagPan || id == TagTrack2) {
        const std::string shown =
            basalt::base::maskCardData(id == TagPan ? cardNumberOf(v, n) : trackOf(v, n));
        // If masking starred nothing, the text may still show the data, so the function falls
        // through and stars the whole value.
        if (shown.find('*') != std::string::npos) {
            enc.insert(enc.end(), shown.begin(), shown.end());
            return enc;
        }
    }
    enc.insert(enc.end(), static_cast<size_t>(n), static_cast<unsigned char>('*'));
    return enc;
}

// Keeps only the length of a hidden value visible in the log.
String stars(size_t n) {
    return String(n, '*');
}

// The phone number with every digit but the last four starred.
String maskPhone(const String& text) {
    // "12345678" becomes "****5678".
    String out = text;
    const size_t keep = out.size() > 4 ? out.size() - 4 : 0;
    for (size_t i = 0; i < keep; ++i)
        out[i] = '*';
    // With four characters or fewer the last four would be the whole text, so everything is
    // starred.
    if (keep == 0)
        out.assign(out.size(), '*');
    return out;
}

} // namespace

// ---------------------------------------------------------------- GETTAGS

CmdRespData ProtIngNIpp320::doCmdGetTags(CmdRespData resp) {
    // Builds one list of tags from the request and answers it as data. The parameter and software
    // loads return early with a single tag. For the rest the parts are added in turn: terminal id,
    // the tags of the operation, then the commission, discount and condition code. If no tag was
    // added the answer is a plain OK.
    LogHelper lh(getLoggerPtr(), "CMD_GT");
    try {
        // The request supplies the operation and its values, so nothing can be built without one.
        EcrDataRequest* req = m_pRequest.get();
        if (req == nullptr) {
            lh.setError(-1);
            lh.trace(6, "Error,no request!");
            resp.set(enCmdRespEr, nullptr);
            return resp;
        }
        ProtOptions* opts = getProtOptions();
        const int32_t op = req->getReqType();
        const int32_t ecr = req->getReqEcrId();
        GTlv tlv;
        const auto add = [&](int32_t id, const void* data, size_t length) {
            // An id that has no row in the dictionary is skipped silently. The tag text comes from
            // the row, so the handlers work with ids alone.
            if (const BerTagRow* row = findTagById(getTagDict(), id))
                tlv.add(String(row->tag), data, static_cast<int>(length));
        };
        const auto addBytes = [&](int32_t id, const Bytes& b) { add(id, b.data(), b.size()); };
        // The row's length sets the width the value is fitted to. Without a row it is 0, the
        // fitted value is then empty, and add skips the item as well.
        const auto maxLen = [&](int32_t id) {
            const BerTagRow* row = findTagById(getTagDict(), id);
            return row != nullptr ? row->length : 0;
        };

        if (op == OPER_LOAD_PARAMS || op == OPER_LOAD_SOFT) {
            lh.trace(4, "1!");
            String tmsId;
            // Without properties, or without this one, the text stays empty and the item is still
            // added, with length 0.
            if (basalt::utils::prop::AProperties* props = prot::sess::rtPropertiesOf(getSess()))
                tmsId = props->getProperty(String(prot::base::OPT_VANTOR_PINPAD_TMSID), String());
            add(TagTmsId, tmsId.data(), tmsId.size());
            GRefPtr<GCharBuffer> buf = tlv.encode();
            lh.trace(4, "1.1,%s!", hexOf(buf->getData(), buf->getSize()).c_str());
            resp.set(enCmdRespData, buf.get());
            return resp;
        }

        // Terminal id of the cash register.
        if (ecr >= TID_FIRST && ecr <= TID_LAST) {
            lh.trace(4, "2!");
            // The range test above keeps the index inside the table; ids such as 0 or 10 do not
            // get here.
            const String tid = opts != nullptr ? opts->m_arrTid[ecr] : String();
            if (tid.size() >= TID_MIN_LEN) {
                lh.trace(4, "sTrmId=%s!", tid.c_str());
                // One byte more than the text is sent, its terminating zero: a six-character id
                // goes out as seven bytes.
                add(TagTerminalId, tid.c_str(), tid.size() + 1);
            }
        }

        const String rrn = req->getRrn();
        const auto addRrn = [&]() {
            // The blanks go in front: "12345" in a field of 12 bytes is sent as seven blanks and
            // the five digits.
            const Bytes sent = rightAligned(rrn, maxLen(TagRrn), ' ', true);
            // The RRN the answer must name, as sent (without its blanks).
            String text(reinterpret_cast<const char*>(sent.data()), sent.size());
            const size_t first = text.find_first_not_of(' ');
            const size_t last = text.find_last_not_of(' ');
            // Taken from the bytes sent, not from the request, so an RRN cut to the field is
            // remembered in its cut form. An RRN of nothing but blanks is remembered as empty.
            m_sSentRrn = first == String::npos ? String() : String(text.substr(first, last - first + 1));
            addBytes(TagRrn, sent);
        };
        const auto addReceiptNo = [&]() {
            // The receipt number goes as a binary number with the low byte first, unlike the
            // amount, which is packed decimal.
            addBytes(TagTrxIdCrm, littleEndian(static_cast<uint32_t>(req->getReceiptId()), maxLen(TagTrxIdCrm)));
        };
        // The switch only adds tags, so an operation it does not name still gets the parts before
        // and after it.
        switch (op) {
            case OPER_PURCHASE:
            case OPER_SBP_PURCHASE: {
                lh.trace(4, "3.0!");
                const String amount = req->getAmount();
                if (!amount.empty()) {
                    const int n = maxLen(TagAmount);
                    lh.trace(4, "3.0.1 sAmount1=%s,length=%d(%02x)!", amount.c_str(), n, n);
                    // The field is filled from the right, so a short amount has zero digits in
                    // front.
                    addBytes(TagAmount, bcdOf(amount, n));
                }
                const String orderId = req->getOrderId();
                if (!orderId.empty()) {
                    // The first character of the order id is not sent: "A123" goes out as "123".
                    // An id of one character leaves an empty body, which is still added.
                    String body = orderId.substr(1);
                    // The buffer holds 32 bytes: a longer rest is cut there.
                    const size_t limit = static_cast<size_t>(maxLen(TagOrderId)) < ORDER_ID_MAX
                                             ? static_cast<size_t>(maxLen(TagOrderId))
                                             : ORDER_ID_MAX;
                    if (body.size() > limit)
                        body.resize(limit);
                    const int n = static_cast<int>(body.size());
                    lh.trace(4, "3.0.2 sBodyOrdeId=%s,length=%d(%02x)!", body.c_str(), n, n);
                    add(TagOrderId, body.data(), body.size());
                }
                break;
            }
            case OPER_REFUND:
            case OPER_VOID_RRN:
                lh.trace(4, "3.1!");
                // The RRN must begin with a positive number. Otherwise the tag is left out,
                // m_sSentRrn is not set here, and the pin pad gets no reference from this branch.
                if (!rrn.empty() && toLong(rrn) > 0) {
                    lh.trace(3, "3.1.1 sRrn=%s!", rrn.c_str());
                    addRrn();
                }
                break;
            case OPER_SBP_REFUND: {
                lh.trace(4, "3.2.1!");
                const String sbpVoid = opts != nullptr ? opts->m_sOpParSbpVoid : String();
                // With this option value neither the transaction id nor the RRN is sent.
                if (sbpVoid == "pp") {
                    lh.trace(4, "3.2.2.2 void - rrn");
                    break;
                }
                lh.trace(4, "3.2.2.1 ECR_REQUEST_RETURN_SBP + TransId");
                // For this refund the request's RRN field carries the transaction id. Fewer than
                // 11 characters do not count as one, and the tag is left out.
                if (rrn.size() < SBP_ID_MIN) {
                    lh.trace(5, "3.2.2.1 Field rrn = 0");
                    break;
                }
                lh.trace(4, "3.2.2.1.1, sRrn=%s", rrn.c_str());
                const Bytes id = rightAligned(rrn, maxLen(TagQrTransId), ' ', true);
                // This terminal type gets the same value twice, as transaction id and as RRN.
                // addRrn also records it in m_sSentRrn, which the other branch does not do.
                if (opts != nullptr && opts->m_sPosType == "castles") {
                    lh.trace(4, "3.2.2.1.4 ECR_REQUEST_RETURN_SBP, sTransId=%s", rrn.c_str());
                    addBytes(TagQrTransId, id);
                    lh.trace(4, "3.2.2.1.3 ECR_REQUEST_RETURN_SBP, sRrn=%s", rrn.c_str());
                    addRrn();
                } else {
                    lh.trace(4, "3.2.2.1.1.2 ECR_REQUEST_RETURN_SBP, sTransId=%s", rrn.c_str());
                    addBytes(TagQrTransId, id);
                }
                break;
            }
            case OPER_VOID:
            case OPER_TECH_CANCEL:
            case OPER_VOID_LAST:
            case OPER_COMPLETION: {
                lh.trace(4, "3.3!");
                // Missing options behave like "invnmb", which is handled by the last branch below,
                // as is any value other than "rrn" and "any".
                const String voidPar = opts != nullptr ? opts->m_sOpParVoid : String("invnmb");
                // The technical cancel and the void of the last operation are not given an RRN in
                // any of the branches below.
                const bool withRrn = op == OPER_VOID || op == OPER_COMPLETION;
                // Both references are sent here, the receipt number even when it is 0. The value
                // "any" in the next branch sends none.
                if (voidPar == "rrn") {
                    lh.trace(4, "3.3.1!");
                    if (withRrn) {
                        addReceiptNo();
                        addRrn();
                    }
                } else if (voidPar == "any") {
                    lh.trace(4, "3.4!");
                } else {
                    lh.trace(4, "3.5!");
                    // The receipt number is preferred. A void with receipt 17 sends just that
                    // number, and with receipt 0 it sends the RRN instead; a completion sends the
                    // RRN in both cases.
                    if (req->getReceiptId() != 0) {
                        addReceiptNo();
                        if (op == OPER_COMPLETION)
                            addRrn();
                    } else if (withRrn) {
                        addRrn();
                    }
                }
                break;
            }
            case OPER_COPY:
            case OPER_DUPLICATE:
                lh.trace(4, "3.7.1!");
                addReceiptNo();
                break;
            default:
                break;
        }

        lh.trace(4, "------1.1-------!");
        // This stands after the switch, so it adds to the tags of whatever operation was chosen.
        if (req->getProtId() == PROT_VARIANT_CD) {
            lh.trace(4, "4.1!");
            String cd = req->getCDValue();
            if (!cd.empty()) {
                // Only the letters a to z are changed, by their codes. The kind letter may then
                // come in either case: "c150" is split into 'C' and "150".
                for (char& c : cd)
                    if (c >= 'a' && c <= 'z')
                        c = static_cast<char>(c - 'a' + 'A');
                const char kind = cd[0];
                const String value = cd.substr(1);
                if (value.empty()) {
                    lh.trace(4, "4.1.1.2!,Err");
                } else if (kind == 'C' || kind == 'D') {
                    // The flag is the character 1, not a byte of value 1.
                    const char one = '1';
                    if (kind == 'C') {
                        lh.trace(4, "Comission!");
                        add(TagCFlag, &one, 1);
                    } else {
                        lh.trace(4, "Discount!");
                        add(TagDFlag, &one, 1);
                    }
                    // The value follows the flag as text from the left with zero bytes behind it;
                    // it is not converted to a number.
                    addBytes(TagCdValue, leftAligned(value, maxLen(TagCdValue)));
                } else {
                    lh.trace(4, "4.1.1.5.2!,Err");
                }
            }
            const String cond = req->getCondCode();
            // Trailing zeros must stay here: in two bytes "50" is sent as "50", while trimming
            // them would turn it into "05". Leading zeros may go, since the padding puts them
            // back: "7" is sent as "07".
            if (!cond.empty())
                addBytes(TagCondCode, rightAligned(cond, maxLen(TagCondCode), '0', false));
        }

        GRefPtr<GCharBuffer> buf = tlv.encode();
        // The size is checked because an answer without tags is a different reply to the pin pad:
        // a plain OK, not empty data.
        if (buf->getSize() > 0) {
            lh.trace(3, "Tlv buf=%s!", hexOf(buf->getData(), buf->getSize()).c_str());
            resp.set(enCmdRespData, buf.get());
        } else {
            resp.set(enCmdRespOk, nullptr);
        }
        return resp;
    } catch (...) {
        lh.setError(-1);
        lh.trace(7, "Unhandled exception!");
        // Tags collected before the exception are dropped with the list; no partial set is sent.
        resp.set(enCmdRespEr, nullptr);
        return resp;
    }
}

// ------------------------------------------------- SETTAGS, TRANSACTIONDATA

CmdRespData ProtIngNIpp320::doCmdSetTags(CmdRespData resp) {
    // Parses the last command into items and takes each through three steps: it is recorded in
    // m_answerFields, which checks its form, then looked up in the dictionaries, then written to
    // the receipt or the session by its row id. The RRN and the fast-payment id are only collected
    // in the loop and written after it, because their precedence must not depend on the order of
    // the items.
    basalt::logger::ALogger* log = getLoggerPtr();
    try {
        if (log != nullptr)
            log->trace(3, "ProtIngNIpp320::doCmdSetTags(),enter!");
        announceReceiptFormed();
        ProtIngReceipt* rcp = m_pReceipt;
        ProtOptions* opts = getProtOptions();
        const int32_t op = getOper();
        String opRrn;
        String opTransId;
        int32_t opId = 0;
        bool feeSet = false;
        const auto setParam = [&](int32_t id, const String& text) {
            // The receipt may be missing. Through this helper the items are still parsed, checked
            // and logged in that case.
            if (rcp != nullptr)
                rcp->setParam(id, text);
        };
        // When true, the full date and time in the receipt are left as doCmdTime wrote them from
        // the session start.
        const bool timeSync = opts == nullptr || opts->m_sTymeSync == "1";
        // A tag's value as the answer table read it.
        const auto answerValue = [this](int32_t id) {
            // A field without a recorded value becomes an empty text, so a caller that must tell
            // the two apart has to ask m_answerFields itself.
            return String(m_answerFields.value(id).value_or(std::string()).c_str());
        };

        if (log != nullptr)
            log->trace(3, "ProtIngNIpp320::doCmdSetTags(), parseTlvBufExt()!");
        // The extra dictionary tells the parser which tags to read as two bytes with a one-byte
        // length, the same rule wholeItems applies.
        GTlv tlv(&getTagDictExt());
        // Without a last command the view is empty, so the loop finds nothing to handle and the
        // wholeness check is skipped.
        const IngBytesView params = m_pLastCmd.isNull() ? IngBytesView{} : m_pLastCmd->getParams();
        const int rc = tlv.parseEx(params.getData(), params.getSize());
        // One command is one message of the answer: within it a tag has one
        // value; a later command's value replaces an earlier one's.
        m_answerFields.beginMessage();
        // A parse error is only logged; the items that were read are still handled below.
        if (rc != GTlv::enOk && log != nullptr)
            log->trace(5, "ProtIngNIpp320::doCmdSetTags(), cTlv.parseTlvBuf return err=%d!", rc);
        if (params.getSize() > 0 && !wholeItems(params.getData(), params.getSize(), getTagDictExt())) {
            // A cut or malformed item: the answer cannot be read.
            m_answerFields.markUnreadable();
            if (log != nullptr)
                log->trace(5, "ProtIngNIpp320::doCmdSetTags(), the items are cut or malformed!");
        }

        for (const GTlvItNew& item : tlv.getItems()) {
            const String& tag = item.getTag();
            const unsigned char* v = item.getValueData();
            const int n = item.getValueSize();
            // The value in the form the answer table allows; a field the
            // table has no row for is taken as it stands.
            const bool readable = m_answerFields.putName(tag.c_str(), v, n > 0 ? static_cast<size_t>(n) : 0);
            // A bad value does not end the loop. The cases below decide what it means: amounts and
            // currency are then left out, while the RRN and the terminal id fall back to the raw
            // text.
            if (!readable && log != nullptr)
                log->trace(5, "ProtIngNIpp320::doCmdSetTags(),Tag=%s: a value out of its form or given twice!",
                           tag.c_str());
            // The main dictionary has precedence, and its ids are the ones the switch uses. An
            // item found only in the extra dictionary is finished inside this block, because its
            // id belongs to another table.
            const BerTagRow* row = findTag(getTagDict(), tag.c_str());
            if (row == nullptr) {
                const BerTagRow* ext = findTag(getTagDictExt(), tag.c_str());
                if (ext == nullptr) {
                    if (log != nullptr)
                        log->trace(5, "ProtIngNIpp320::doCmdSetTags(),Tag=%s, tag description not found!",
                                   tag.c_str());
                    continue;
                }
                // Asked first so that the item is not encoded and masked for a log level that is
                // not written.
                if (log != nullptr && log->isWritten(2)) {
                    log->trace(2, "BerTidExt:=%s!", tag.c_str());
                    const Bytes enc = loggedItem(ext->id, item);
                    log->dumpMaskedLevel(2, "ValueExt:", enc.data(), static_cast<int>(enc.size()), 0);
                }
                if (ext->id == ING_BER_TAG_CRYPTOGRAM_ID) {
                    const String hex = hexOf(v, n);
                    setParam(prot::base::F_CRYPTOGRAM, hex);
                    // 64 hex characters are 32 bytes. A value of another length is stored all the
                    // same, only without the flag.
                    if (hex.size() == CRYPTOGRAM_FULL && rcp != nullptr)
                        rcp->setCryptogramFull(true);
                }
                continue;
            }
            const int32_t id = row->id;
            if (log != nullptr && log->isWritten(4)) {
                log->trace(4, "BerTid:=%s!", tag.c_str());
                const Bytes enc = loggedItem(id, item);
                log->dumpMaskedLevel(4, "Value:", enc.data(), static_cast<int>(enc.size()), 0);
            }
            switch (id) {
                case TagApplicationId: {
                    const String t = trackOf(v, n);
                    // Leading zeros are dropped: 00 A0 00 is read as "00a000" and stored as
                    // "a000". A value of zeros is stored as an empty text.
                    const size_t at = t.find_first_not_of('0');
                    setParam(prot::base::F_APPID, at == String::npos ? String() : String(t.substr(at)));
                    break;
                }
                case TagApplicationLabel:
                    setParam(prot::base::F_APPLAB, textOf(v, n));
                    break;
                case TagTrack2: {
                    const String t = trackOf(v, n);
                    // The parsed track is shared with the session through the reference pointer,
                    // so it outlives this case. The card number and expiry date also go to the
                    // receipt, where the items for those two fields write the same parameters;
                    // whichever comes later in the answer stays.
                    GRefPtr<prot::base::PrDataTrack2> track(new prot::base::PrDataTrack2(getLogger()));
                    track->parse(t.c_str(), static_cast<int>(t.size()), nullptr);
                    if (prot::sess::ASessObj* sess = getSess())
                        sess->putSessData(prot::base::PrDataTrack2::CLASS_NAME, GRefPtr<GBaseObj>(track.get()));
                    setParam(prot::base::F_PAN, track->getPan(false));
                    setParam(prot::base::F_EXPDATE, track->getMMYY());
                    break;
                }
                case TagPan:
                    setParam(prot::base::F_PAN, cardNumberOf(v, n));
                    break;
                case TagAuthCode:
                    setParam(prot::base::F_AUTHID, textOf(v, n));
                    break;
                case TagTvr:
                    // An empty value leaves the receipt's earlier value alone. A longer one is cut
                    // to five bytes, so setTvr gets exactly TVR_LEN bytes.
                    if (n > 0) {
                        // A shorter value is completed with zero bytes.
                        unsigned char tvr[TVR_LEN] = {0, 0, 0, 0, 0};
                        std::memcpy(tvr, v, static_cast<size_t>(n < TVR_LEN ? n : TVR_LEN));
                        if (log != nullptr)
                            log->dumpMaskedLevel(4, "Value:", tvr, TVR_LEN, 0);
                        if (rcp != nullptr)
                            rcp->setTvr(log, tvr, TVR_LEN);
                    }
                    break;
                case TagTransDate: {
                    const String t = trackOf(v, n);
                    // The digits are picked as day, then month: "240315" gives "1503". A text
                    // shorter than six digits has no day part, and F_DATE is left as it was.
                    if (t.size() >= 6)
                        setParam(prot::base::F_DATE, String(t.substr(4, 2) + t.substr(2, 2)));
                    // Without time synchronisation the full date is the host's current one; the
                    // pin pad's digits are used only when the host's clock cannot be had.
                    if (!timeSync)
                        setParam(prot::base::F_DDDMMYY, nowText(getSystem(), true, t));
                    break;
                }
                // Two tags feed the same variable, so the later one in the answer counts. It is
                // written to F_RRN after the loop.
                case TagRrn:
                case Tag1F1C:
                    // The RRN as the check read it, without its blank padding.
                    opRrn = readable ? answerValue(id) : textOf(v, n);
                    break;
                case TagEmvData:
                    if (rcp != nullptr)
                        rcp->setEmvDataCode(static_cast<int32_t>(leOf(v, n)));
                    break;
                case TagTmsId:
                    setParam(prot::base::F_TID, textOf(v, n));
                    break;
                case TagCardType: {
                    const String t = textOf(v, n);
                    setParam(prot::base::F_ISNAME, t);
                    if (rcp == nullptr)
                        break;
                    // Flags are only raised here, not cleared, and they are used by the cryptogram
                    // rule after the loop. A fast-payment purchase counts as a QR operation
                    // whatever the text says, while a plain purchase needs the matching word.
                    const bool cardKind = t == "sbp" || t == "split" || t == "card";
                    if (op == OPER_PURCHASE) {
                        if (cardKind)
                            rcp->setCardTypePurchase(true);
                        else if (t == "UniQR")
                            rcp->setQrOperation(true);
                    } else if (op == OPER_SBP_PURCHASE) {
                        rcp->setQrOperation(true);
                    }
                    break;
                }
                case TagIdOper:
                    opId = static_cast<int32_t>(leOf(v, n));
                    if (log != nullptr)
                        log->trace(4, "==***enBerTagIdOper=%d", static_cast<int>(opId));
                    break;
                case TagMerchantId:
                case TagMerchantNew:
                    setParam(prot::base::F_MID, textOf(v, n));
                    break;
                case TagProcFlag0:
                    // A zero value leaves the flag as it is and does not reset it.
                    if (leOf(v, n) != 0 && rcp != nullptr)
                        rcp->setProcFlag0(true);
                    break;
                case TagProcFlag1:
                    if (leOf(v, n) != 0 && rcp != nullptr)
                        rcp->setProcFlag1(true);
                    break;
                case TagOnOffline:
                    // Mode 1 needs both a purchase and a value of 0; everything else is mode 2. An
                    // empty value reads as 0 here.
                    if (rcp != nullptr)
                        rcp->setOnlineMode(op == OPER_PURCHASE && leOf(v, n) == 0 ? 1 : 2);
                    break;
                case TagAmountTotal:
                    // An amount that is no amount stands nowhere as one; the
                    // one that stands is the number the check compared.
                    if (readable)
                        setParam(prot::base::F_TOTAL, answerValue(id));
                    break;
                case TagTrack1: {
                    const String t = textOf(v, n);
                    // Track 1 goes only to the session. Nothing of it is written to the receipt or
                    // traced here.
                    GRefPtr<prot::base::PrDataTrack1> track(new prot::base::PrDataTrack1(getLogger()));
                    track->parse(t.c_str(), static_cast<int>(t.size()), nullptr);
                    if (prot::sess::ASessObj* sess = getSess())
                        sess->putSessData(prot::base::PrDataTrack1::CLASS_NAME, GRefPtr<GBaseObj>(track.get()));
                    break;
                }
                case TagCardholderName:
                    // The name goes into no parameter and no log in clear.
                    if (log != nullptr && log->isWritten(3)) {
                        // Only the length of the name reaches the log.
                        const String s = stars(textOf(v, n).size());
                        log->dumpLevel(3, "CHN:", s.data(), static_cast<int>(s.size()), 0);
                        log->trace(3, "CHN:%s", s.c_str());
                    }
                    break;
                case TagReceiptNumber:
                    // Low byte first, so 2C 01 is stored as "300".
                    setParam(prot::base::F_INVNMB, String::format("%u", static_cast<unsigned>(leOf(v, n))));
                    break;
                case TagCardExpiry: {
                    // Only the first four digits are kept: 25 12 31 is stored as "2512".
                    const String t = trackOf(v, n).substr(0, 4);
                    if (log != nullptr && log->isWritten(3)) {
                        const String s = stars(t.size());
                        log->dumpLevel(3, "ExpData:", s.data(), static_cast<int>(s.size()), 0);
                        log->trace(3, "EXPDATA:%s", s.c_str());
                    }
                    setParam(prot::base::F_EXPDATE, t);
                    break;
                }
                case TagClTransId:
                    if (log != nullptr && n > 0) {
                        const String s = stars(static_cast<size_t>(n));
                        log->dumpLevel(3, "ExpData:", s.data(), static_cast<int>(s.size()), 0);
                    }
                    break;
                case TagAmount:
                    if (readable)
                        setParam(prot::base::F_AMOUNT, answerValue(id));
                    break;
                case TagCurrency:
                    // The currency the pin pad answered is the one recorded.
                    if (readable) {
                        // The value is asked for directly, so a field that has none leaves F_CURR
                        // untouched and does not overwrite it with an empty text.
                        if (const auto curr = m_answerFields.value(TagCurrency))
                            setParam(prot::base::F_CURR, String(curr->c_str()));
                    }
                    break;
                case TagIacDef:
                    if (log != nullptr)
                        log->dumpMaskedLevel(4, "IAC Def (9F0D) = ", v, n, 0);
                    break;
                case TagIacDen:
                    if (log != nullptr)
                        log->dumpMaskedLevel(4, "IAC Den (9F0E) = ", v, n, 0);
                    break;
                case TagIacOnl:
                    if (log != nullptr)
                        log->dumpMaskedLevel(4, "IAC Onl (9F0F) = ", v, n, 0);
                    break;
                case TagTerminalId:
                    // The terminal-management id of 1F1E stays for that request.
                    if (op != OPER_TMS_ID)
                        setParam(prot::base::F_TID, readable ? answerValue(id) : textOf(v, n));
                    break;
                case TagTransTime: {
                    const String t = trackOf(v, n);
                    if (!timeSync)
                        setParam(prot::base::F_DHHMMSS, nowText(getSystem(), false, t));
                    // The seconds are cut off: "143059" is stored as "1430".
                    setParam(prot::base::F_TIME, t.substr(0, 4));
                    break;
                }
                case TagTc:
                    // Nibbles above 9 are written as two-digit numbers, so 3C becomes "312". This
                    // is not the hex form used for the cryptogram.
                    setParam(prot::base::F_TC, digitsOf(v, n));
                    break;
                case TagFormFactor:
                    if (n > 0 && log != nullptr)
                        log->dumpMaskedLevel(4, "Form Factor (9F6E) = ", v, n, 0);
                    break;
                case TagOrderId: {
                    const String t = textOf(v, n);
                    if (log != nullptr)
                        log->trace(4, "Warning!!!enBerTagRavik1F801E=%s", t.c_str());
                    // This parameter is shared: doCmdSPResult, doCmdPassResult and
                    // doCmdPhoneNumber write it as well, and the last writer stays. A value set
                    // here also stops the fallback after the loop.
                    setParam(prot::base::F_CRYPTOGRAM, t);
                    break;
                }
                case TagCommission:
                case TagDiscount: {
                    // A malformed value becomes empty here and is skipped like a zero one.
                    const String d = readable ? digitsNoLeadingZeros(v, n) : String();
                    // The first fee that is not zero wins. A commission of zeros followed by a
                    // discount of 00 05 00 gives "C500". The letters are D for a commission and C
                    // for a discount, not those of the request's CD value, where C marks the
                    // commission.
                    if (!feeSet && !d.empty()) {
                        feeSet = true;
                        setParam(prot::base::F_TRANSACTIONFEE, String((id == TagCommission ? "D" : "C") + d));
                    }
                    break;
                }
                case TagMfId: {
                    const uint32_t mf = leOf(v, n);
                    const String hex = hexOf(v, n);
                    if (log != nullptr) {
                        log->dumpMaskedLevel(4, "MFID:", v, n, 0);
                        log->trace(3, "nMfId=%u", static_cast<unsigned>(mf));
                    }
                    // The identifier stands in for the card number, as a quoted number and the
                    // quoted bytes in received order: 2C 01 00 00 gives "300" "2C010000". The
                    // number uses at most four bytes, the hex text all of them.
                    setParam(prot::base::F_PAN, String::format("\"%u\" \"%s\"", static_cast<unsigned>(mf), hex.c_str()));
                    break;
                }
                case TagQrTransId:
                    // Held until the loop ends, because an RRN may still follow in a later item.
                    opTransId = textOf(v, n);
                    if (log != nullptr)
                        log->trace(4, "sOpTransId=%s", opTransId.c_str());
                    break;
                default:
                    // 8A (the code comes with STORERC) and the other rows
                    // change nothing.
                    break;
            }
        }
        if (log != nullptr)
            log->trace(4, "------------------->nOpId=%d", static_cast<int>(opId));

        // The RRN wins over the fast-payment transaction id.
        if (toLong(opTransId) > 0) {
            if (log != nullptr)
                log->trace(4, "sOpTransId,2=%s", opTransId.c_str());
            setParam(prot::base::F_RRN, opTransId);
        }
        // Both ids go to the same parameter, so this block must stay second for the RRN to win.
        // The number is only a test; the text is stored as received, leading zeros included.
        if (toLong(opRrn) > 0) {
            if (log != nullptr)
                log->trace(4, "sOpRrn=%s", opRrn.c_str());
            setParam(prot::base::F_RRN, opRrn);
        }
        // This runs after the loop because it depends on the cryptogram and the flags the items
        // may have set. A cryptogram already present is kept, and the RRN fills the field only
        // when it is empty.
        if (rcp != nullptr && opts != nullptr && opts->m_sPosType == "castles" &&
            (op == OPER_PURCHASE || op == OPER_SBP_PURCHASE || op == OPER_SBP_REFUND) &&
            rcp->getParam(prot::base::F_CRYPTOGRAM).empty() && !opRrn.empty() &&
            (rcp->isCardTypePurchase() || rcp->isQrOperation()))
            setParam(prot::base::F_CRYPTOGRAM, opRrn);

        // The command is acknowledged even when items were malformed; that finding stays in
        // m_answerFields and does not show in the reply.
        resp.set(enCmdRespOk, nullptr);
        return resp;
    } catch (...) {
        if (log != nullptr) {
            log->trace(7, "ProtIngNIpp320::doCmdSetTags(),Unhandled exception!");
            log->trace(6, "ProtIngNIpp320::doCmdSetTags(),return,error!");
        }
        // Parameters written before the exception stay in the receipt; only the reply becomes ER.
        resp.set(enCmdRespEr, nullptr);
        return resp;
    }
}

// ------------------------------------------------ password dialog, phone

CmdRespData ProtIngNIpp320::doCmdDlgParams(CmdRespData resp) {
    LogHelper lh(getLoggerPtr(), "doCmdDlgParams()");
    try {
        EcrDataRequest* req = m_pRequest.get();
        if (req == nullptr) {
            lh.setError(-1);
            lh.trace(6, "Error,no request!");
            resp.set(enCmdRespEr, nullptr);
            return resp;
        }
        const prot::impl::ecr::StEcrDlgParams& dp = req->getRequestData().dlgParams;
        String body;
        // The order of the fields is the format, since none of them is named in the body.
        for (const String* field :
             {&dp.m_sPwdTitle, &dp.m_sPwdFormat, &dp.m_sHashAlgorithm, &dp.m_sSalt1, &dp.m_sPwdLenMin,
              &dp.m_sPwdLenMax}) {
            body.append(*field);
            // The separator follows every field, the last one too. An empty field therefore still
            // holds its place: a title "T" with an empty format begins as T and two escape bytes.
            body.push_back(ESC);
        }
        // Five of the six fields are traced. The salt is the one left out, so a trace line for it
        // must not be added.
        lh.trace(3, "m_sPwdTitle=%s", dp.m_sPwdTitle.c_str());
        lh.trace(3, "m_sPwdFormat=%s", dp.m_sPwdFormat.c_str());
        lh.trace(3, "m_sHashAlgorithm=%s", dp.m_sHashAlgorithm.c_str());
        lh.trace(3, "m_sPwdLenMin=%s", dp.m_sPwdLenMin.c_str());
        lh.trace(3, "m_sPwdLenMax=%s", dp.m_sPwdLenMax.c_str());
        // The body holds the salt: the answer is set without its dump.
        resp.set(enCmdRespData, body.data(), static_cast<int>(body.size()));
        resp.setSecret(true);
        return resp;
    } catch (...) {
        lh.setError(-1);
        lh.trace(7, "Unhandled exception!");
        resp.set(enCmdRespEr, nullptr);
        return resp;
    }
}

// Stores the dialog's result text unchanged in the cryptogram parameter and writes none of it to
// the log here. An empty text is stored too, replacing an earlier value.
CmdRespData ProtIngNIpp320::doCmdPassResult(CmdRespData resp) {
    LogHelper lh(getLoggerPtr(), "doCmdPassResult()");
    try {
        if (m_pReceipt != nullptr)
            m_pReceipt->setParam(prot::base::F_CRYPTOGRAM, getParamsText());
        resp.set(enCmdRespOk, nullptr);
        return resp;
    } catch (...) {
        lh.setError(-1);
        lh.trace(7, "Unhandled exception!");
        resp.set(enCmdRespEr, nullptr);
        return resp;
    }
}

// The number takes two ways: a masked copy goes to the log and the full text to the receipt's
// cryptogram parameter. Any new trace line here has to use the masked copy.
CmdRespData ProtIngNIpp320::doCmdPhoneNumber(CmdRespData resp) {
    LogHelper lh(getLoggerPtr(), "doCmdPhoneNumber()");
    try {
        const String text = getParamsText();
        const String shown = maskPhone(text);
        lh.dumpLevel(4, "PhoneNumber:", shown.data(), static_cast<int>(shown.size()), 0);
        lh.trace(4, "PhoneNumber(str):%s", shown.c_str());
        if (m_pReceipt != nullptr)
            m_pReceipt->setParam(prot::base::F_CRYPTOGRAM, text);
        resp.set(enCmdRespOk, nullptr);
        return resp;
    } catch (...) {
        lh.setError(-1);
        lh.trace(7, "Unhandled exception!");
        resp.set(enCmdRespEr, nullptr);
        return resp;
    }
}

} // namespace prot::impl::pinpad::ingenico
