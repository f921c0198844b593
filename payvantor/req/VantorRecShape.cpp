#include "payvantor/req/VantorRecShape.h"

#include <string>
#include <utility>

#include "framework/base/GCardMask.h"
#include "framework/base/GKeptText.h"
#include "framework/base/GStringUtils.h"
#include "framework/config/IProperties.h"
#include "framework/logger/LogHelper.h"
#include "prot/base/ProtOptTable.h"
#include "prot/base/ReceiptFields.h"

namespace vantor::req {

using basalt::base::GStringUtils;
using String = basalt::base::string_new<char>;

namespace {

bool isUtf8Name(const String& name) {
    const String n = GStringUtils::toUpperAscii(name);
    return n == "UTF-8" || n == "UTF8";
}

// Longest prefix of text within max bytes that does not end inside a UTF-8
// sequence (only when the text is UTF-8).
size_t wholeCharLength(const String& text, size_t max, bool utf8) {
    if (text.size() <= max)
        return text.size();
    size_t len = max;
    if (utf8) {
        // Back over continuation bytes to the start of the cut character.
        while (len > 0 && (static_cast<unsigned char>(text[len]) & 0xC0) == 0x80)
            --len;
    }
    return len;
}

// Removes one final CR LF or LF.
void dropLineEnd(String& text) {
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
        text.resize(text.size() - 2);
    else if (!text.empty() && text.back() == '\n')
        text.pop_back();
}

// Bytes the two final line-end removals take off a text ending with tail.
size_t lineEndDrop(std::string tail) {
    const size_t before = tail.size();
    String t(tail);
    dropLineEnd(t);
    dropLineEnd(t);
    return before - t.size();
}

// The last four bytes of a + b + c.
std::string lastBytes(const std::string& a, const std::string& b, const std::string& c) {
    auto last4 = [](const std::string& x) { return x.substr(x.size() > 4 ? x.size() - 4 : 0); };
    const std::string s = last4(a) + last4(b) + last4(c);
    return last4(s);
}

// The masked dump writes at debug level; below it no copy of the text is made.
constexpr int LEVEL_DUMP = 3;
constexpr int LEVEL_LINES = 4;

// The starred copy of the receipt's lines, kept for its room.
basalt::base::GKeptText g_shownLines;

void dumpText(basalt::logger::LogHelper& lh, const char* title, const String& text) {
    if (lh.writes(LEVEL_DUMP))
        lh.dumpMasked(title, text.data(), static_cast<int>(text.size()), 0);
}

} // namespace

String receiptLengthPrefix(int width, size_t length) {
    if (width <= 0)
        return String();
    const std::string digits = std::to_string(length);
    String prefix("&");
    if (digits.size() < static_cast<size_t>(width))
        prefix.append(static_cast<size_t>(width) - digits.size(), '0');
    prefix += digits;
    prefix += '&';
    return prefix;
}

String shapeReceipt(basalt::logger::ILogger* logger, basalt::utils::prop::IProperties* props, const String& image) {
    using prot::base::readOption;
    basalt::logger::LogHelper lh(logger, "FUNCTION vaGetAuthReceipt()");
    try {
        // Each whole copy of a large receipt costs fresh pages: the line ends
        // are converted straight from the image, the result takes the text over.
        String text;
        bool utf8 = false;

        const String eol = readOption(props, prot::base::OPT_VANTOR_REC_LINE_EOL);
        if (eol == "lf") {
            lh.trace(4, "Convert EOL to linux");
            text = GStringUtils::normalizeLinesLf("\n", image.c_str());
            lh.trace(4, "nLen1=%d,pszLockBufRec1=%ld", static_cast<int>(text.size()), static_cast<long>(text.size()));
        } else if (eol == "crlf") {
            lh.trace(4, "Convert EOL to windows");
            text = GStringUtils::normalizeLinesCrLf("\n", image.c_str());
            lh.trace(4, "nLen1=%d,pszLockBufRec1=%ld", static_cast<int>(text.size()), static_cast<long>(text.size()));
        } else {
            text = image;
        }

        if (readOption(props, prot::base::OPT_VANTOR_REC_CODE) == "oem") {
            lh.trace(4, "WARNING!!!Convert ansii to oem!");
            dumpText(lh, "receipt-ansi:", text);
            text = GStringUtils::winToDos(text);
            dumpText(lh, "receipt-oem  :", text);
        }

        const String src = readOption(props, prot::base::OPT_VANTOR_REC_CONV_SRC);
        if (!src.empty()) {
            String dst = readOption(props, prot::base::OPT_VANTOR_REC_CONV_DST);
            if (dst.empty())
                dst = "UTF-8";
            const std::string rule(65, '=');
            lh.trace(4, "%s!", rule.c_str());
            lh.trace(4, "=====>>>>>WARNING! Convert img receipt from %s to %s!", src.c_str(), dst.c_str());
            lh.trace(4, "%s!", rule.c_str());
            dumpText(lh, "receipt-befo-conv:", text);
            text = GStringUtils::convertString(logger, src.c_str(), dst.c_str(), text.c_str());
            dumpText(lh, "receipt-after-conv:", text);
            utf8 = isUtf8Name(dst);
        }

        int width = prot::base::readOptionInt(props, prot::base::OPT_VANTOR_RESP_PREFSTR_LEN);
        if (width < 0)
            width = 0;
        // Room for the text: the prefix of the longest text that can fit.
        const size_t prefixRoom = width > 0 ? receiptLengthPrefix(width, REC_MAX_LEN).size() : 0;
        const size_t room = prefixRoom < REC_MAX_LEN ? REC_MAX_LEN - prefixRoom : 0;

        int copies = prot::base::readOptionInt(props, prot::base::OPT_VANTOR_REC_COUNTER);
        if (copies < 1)
            copies = 1;
        if (copies > 1) {
            const String connector = readOption(props, prot::base::OPT_VANTOR_REC_CONNECTOR);
            const String one = text;
            // Two final line ends come off afterwards: a copy that fits only
            // with them removed still counts as fitting.
            for (int i = 1; i < copies; ++i) {
                const size_t grown = text.size() + connector.size() + one.size();
                if (grown - lineEndDrop(lastBytes(text, connector, one)) > room)
                    break;
                text += connector;
                text += one;
            }
        }

        dropLineEnd(text);
        dropLineEnd(text);
        if (text.size() > room) {
            lh.trace(5, "Receipt of %d bytes cut to the buffer", static_cast<int>(text.size()));
            text.resize(wholeCharLength(text, room, utf8));
        }

        if (lh.writes(LEVEL_LINES)) {
            // Starred as a whole: no card number runs across a line feed.
            basalt::base::GKeptText::Lease lease(g_shownLines);
            std::string& shown = lease.text();
            basalt::base::maskCardDataInto(shown, text);
            lh.traceEachLine(LEVEL_LINES, shown);
        }
        dumpText(lh, "sStaticRet:", text);

        String result = receiptLengthPrefix(width, text.size());
        if (result.empty())
            result = std::move(text);
        else
            result += text;
        if (result.size() > REC_MAX_LEN)
            result.resize(REC_MAX_LEN);
        return result;
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
        return String();
    }
}

String resultForLog(const char* text, size_t len) {
    if (text == nullptr)
        return String();
    std::string shown = basalt::base::maskCardData(std::string_view(text, len));
    // Field n of the line holds parameter F_TID + n.
    constexpr int secretField = prot::base::F_CRYPTOGRAM - prot::base::F_TID;
    size_t start = 0;
    for (int n = 0; n < secretField && start != std::string::npos; ++n) {
        start = shown.find(',', start);
        if (start != std::string::npos)
            ++start;
    }
    if (start != std::string::npos && start < shown.size()) {
        size_t end = shown.find(',', start);
        if (end == std::string::npos)
            end = shown.size();
        shown.replace(start, end - start, end - start, '*');
    }
    return String(shown.data(), shown.size());
}

} // namespace vantor::req
