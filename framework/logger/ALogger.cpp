#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "framework/base/GCardMask.h"
#include "framework/base/GCharBuffer.h"
#include "framework/base/GKeptText.h"
#include "framework/base/GStringUtils.h"
#include "framework/base/GThread.h"
#include "framework/logger/ILogger.h"

namespace basalt::logger {

using basalt::base::GMutex;
using basalt::base::GRefPtr;
using basalt::base::GStringUtils;
using basalt::base::GSynchAutoLock;
using String = basalt::base::string_new<char>;

namespace {

const char* const kLevelLabels[11] = {"-ndef", "--all", "trace", "debug", "-info", "-warn",
                                      "error", "fatal", "--off", "-ndef", "-ndef"};

std::atomic<uint64_t> g_lineNumber{0};

// Every change of any thread table bumps this generation, so a thread's cached
// answer of isThreadMuted stays exact while the generation is unchanged.
std::atomic<uint64_t> g_muteGeneration{1};

struct MuteCache {
    const ALogger* owner = nullptr;
    uint64_t generation = 0;
    bool muted = false;
};

thread_local MuteCache t_muteCache;

GMutex* makeNamedMutex(const char* prefix) {
    char name[64];
    std::snprintf(name, sizeof name, "%s_%06lX", prefix, static_cast<long>(getpid()));
    return new GMutex(name, GMutex::Scope::Process);
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A "=" with a run of at least 12 digits right before it and at least 4 right
// after it: the separator of a track 2 image.
bool isTrack2Separator(const char* text, size_t length, size_t pos) {
    size_t before = 0;
    while (before < pos && isDigit(text[pos - 1 - before]))
        ++before;
    size_t after = 0;
    while (pos + 1 + after < length && isDigit(text[pos + 1 + after]))
        ++after;
    return before >= 12 && after >= 4;
}

// Sets [from, to] (inclusive, clipped to the text) to '*'.
void starRange(char* text, long length, long from, long to) {
    if (from < 0)
        from = 0;
    if (to > length - 1)
        to = length - 1;
    for (long i = from; i <= to; ++i)
        text[i] = '*';
}

// Trace masking around a "=" at e: of the 15 characters before it all but the
// last 4 become '*'; of the 17 after it the first 2 stay and the rest become '*'.
void maskTraceAt(std::string& text, long e) {
    long length = static_cast<long>(text.size());
    starRange(text.data(), length, e - 15, e - 5);
    starRange(text.data(), length, e + 3, e + 17);
}

// Dump masking around a "=" at q: of the 19 bytes before it all but the last 4
// become '*'; of the 17 after it all but the last become '*'.
void maskDumpAt(std::vector<char>& copy, long length, long q) {
    starRange(copy.data(), length, q - 19, q - 5);
    starRange(copy.data(), length, q + 1, q + 16);
}

void maskTrace(std::string& text) {
    const std::string orig = text;
    const size_t e = orig.find('=');
    if (e == std::string::npos)
        return;
    bool ruleApplied = false;
    const size_t open = orig.find('{');
    const size_t close = orig.find('}');
    const bool inBraces = !(open == std::string::npos || open > e) && !(close != std::string::npos && close < e);
    if (e >= 19 && e <= 36 && !inBraces) {
        maskTraceAt(text, static_cast<long>(e));
        ruleApplied = true;
    }
    // Track 2 images elsewhere in the text, or inside braces.
    for (size_t q = orig.find('='); q != std::string::npos; q = orig.find('=', q + 1)) {
        if (q == e && ruleApplied)
            continue;
        if (isTrack2Separator(orig.data(), orig.size(), q))
            maskTraceAt(text, static_cast<long>(q));
    }
}

// Adds the card-data stars of a masked copy to the text (same length).
void starWhereStarred(char* text, const char* card, size_t length) {
    for (size_t i = 0; i < length; ++i)
        if (card[i] == '*')
            text[i] = '*';
}

// The lines of one multi-line trace go to the back end as one piece.
class LinesTogether {
public:
    explicit LinesTogether(ALoggerImpl& impl) : m_impl(impl) { m_impl.beginLines(); }
    ~LinesTogether() {
        try {
            m_impl.endLines();
        } catch (...) {
        }
    }
    LinesTogether(const LinesTogether&) = delete;
    LinesTogether& operator=(const LinesTogether&) = delete;

private:
    ALoggerImpl& m_impl;
};

std::string trimPart(const std::string& part) {
    String s = GStringUtils::trim(part.c_str(), '\n');
    return GStringUtils::trim(s.c_str(), '\r');
}

// Appends at most the room left of a fixed buffer (keeps the terminator).
void appendBounded(char* buf, size_t cap, size_t& used, const char* text) {
    size_t n = std::strlen(text);
    if (used + n > cap - 1)
        n = cap - 1 - used;
    std::memcpy(buf + used, text, n);
    used += n;
    buf[used] = '\0';
}

} // namespace

ALogger::ALogger()
    : m_lineMutex(makeNamedMutex("Logger")), m_tableMutex(makeNamedMutex("IdleCnt")) {}

ALogger::ALogger(const ALogger& other)
    : basalt::base::GBaseObj(other),
      ILogger(),
      ILoggerConst(),
      m_lineMutex(makeNamedMutex("Logger")),
      m_tableMutex(makeNamedMutex("IdleCnt")),
      m_impl(other.m_impl) {
    GSynchAutoLock lock(other.m_tableMutex);
    m_threads = other.m_threads;
    g_muteGeneration.fetch_add(1, std::memory_order_acq_rel);
}

ALogger::~ALogger() {
    g_muteGeneration.fetch_add(1, std::memory_order_acq_rel);
    delete m_tableMutex;
    delete m_lineMutex;
}

const char* ALogger::getClassName() const {
    return CLASS_NAME;
}

bool ALogger::initInstance(const GRefPtr<basalt::utils::prop::AProperties>& props) {
    try {
        return m_impl.isNull() ? true : m_impl->initInstance(props);
    } catch (...) {
        return false;
    }
}

void ALogger::setLevel(int level) {
    if (!m_impl.isNull())
        m_impl->setLevel(level);
}

int ALogger::getType() {
    return m_impl.isNull() ? 0 : m_impl->getType();
}

int ALogger::getLevel() {
    return m_impl.isNull() ? 0 : m_impl->getLevel();
}

String ALogger::getName() const {
    return m_impl.isNull() ? String("NullLogger") : m_impl->getName();
}

const char* ALogger::getLevelLabel(int level) {
    if (level < 0 || level > 10)
        return kLevelLabels[0];
    return kLevelLabels[level];
}

int32_t ALogger::getNextLineNumber() {
    // One atomic step per line: concurrent callers never receive one number
    // twice, and the count wraps through the 64-bit counter's remainder.
    return static_cast<int32_t>((g_lineNumber.fetch_add(1, std::memory_order_relaxed) + 1) % 100000);
}

// ---- thread mute ----

void ALogger::setThreadMute(int limit) {
    try {
        const uint32_t tid = basalt::base::getCurrentThreadId();
        GSynchAutoLock lock(m_tableMutex);
        m_threads[tid] = ThreadEntry{0, limit, tid};
        g_muteGeneration.fetch_add(1, std::memory_order_acq_rel);
    } catch (...) {
    }
}

void ALogger::clearThreadMute() {
    try {
        const uint32_t tid = basalt::base::getCurrentThreadId();
        GSynchAutoLock lock(m_tableMutex);
        m_threads.erase(tid);
        g_muteGeneration.fetch_add(1, std::memory_order_acq_rel);
    } catch (...) {
    }
}

int ALogger::advanceIdleCounter() {
    const uint32_t tid = basalt::base::getCurrentThreadId();
    GSynchAutoLock lock(m_tableMutex);
    auto it = m_threads.find(tid);
    if (it == m_threads.end())
        return 0;
    ThreadEntry& entry = it->second;
    if (entry.counter < entry.limit)
        ++entry.counter;
    else
        entry.counter = 0;
    g_muteGeneration.fetch_add(1, std::memory_order_acq_rel);
    return entry.counter;
}

int ALogger::getIdleCounter() {
    const uint32_t tid = basalt::base::getCurrentThreadId();
    GSynchAutoLock lock(m_tableMutex);
    auto it = m_threads.find(tid);
    return it == m_threads.end() ? 0 : it->second.counter;
}

bool ALogger::isThreadMuted(int level) {
    if (level > 4)
        return false;
    MuteCache& cache = t_muteCache;
    const uint64_t generation = g_muteGeneration.load(std::memory_order_acquire);
    if (cache.owner == this && cache.generation == generation)
        return cache.muted;
    bool muted = false;
    {
        const uint32_t tid = basalt::base::getCurrentThreadId();
        GSynchAutoLock lock(m_tableMutex);
        auto it = m_threads.find(tid);
        muted = it != m_threads.end() && it->second.counter != 0;
    }
    cache.owner = this;
    cache.generation = generation;
    cache.muted = muted;
    return muted;
}

// ---- lines ----

void ALogger::traceV(int level, const char* format, va_list args) {
    GSynchAutoLock lock(m_lineMutex);
    if (m_impl.isNull())
        return;
    if (format != nullptr && std::strcmp(format, "%s") == 0) {
        // A text passed through (as a scope logger passes every line): written
        // as it stands when no longer than the formatter's limit.
        va_list ap;
        va_copy(ap, args);
        const char* text = va_arg(ap, const char*);
        va_end(ap);
        if (text != nullptr && strnlen(text, String::kFormatMax + 1) <= String::kFormatMax) {
            m_impl->write(level, text);
            return;
        }
    }
    String text = String::formatDop(format, args);
    m_impl->write(level, text.c_str());
}

void ALogger::trace(int level, const char* format, ...) {
    if (!isWritten(level))
        return;
    va_list args;
    va_start(args, format);
    try {
        traceV(level, format, args);
    } catch (...) {
    }
    va_end(args);
}

void ALogger::traceSplitV(int level, const char* separator, const char* format, va_list args) {
    GSynchAutoLock lock(m_lineMutex);
    if (m_impl.isNull())
        return;
    std::string text = String::formatDop(format, args);
    // The text is masked whole before it is split: a value on a line of its
    // own (a pretty-printed answer) is masked with the name before it in
    // view.
    basalt::base::maskCardDataInPlace(text.data(), text.size());
    const std::string sep = separator ? separator : "";
    LinesTogether together(*m_impl);
    if (sep.empty()) {
        // No separator: the whole text is the one part.
        if (!text.empty())
            m_impl->write(level, trimPart(text).c_str());
        return;
    }
    size_t pos = 0;
    for (;;) {
        const size_t found = text.find(sep, pos);
        if (found == std::string::npos)
            break;
        if (found > pos)
            m_impl->write(level, trimPart(text.substr(pos, found - pos)).c_str());
        pos = found + 1;
    }
    if (pos < text.size())
        m_impl->write(level, trimPart(text.substr(pos)).c_str());
}

namespace {

// The line buffer of traceEachLine, kept for its room.
basalt::base::GKeptText g_eachLine;

} // namespace

void ALogger::traceEachLine(int level, std::string_view prefix, std::string_view text) {
    if (!isWritten(level))
        return;
    try {
        GSynchAutoLock lock(m_lineMutex);
        if (m_impl.isNull())
            return;
        basalt::base::GKeptText::Lease lease(g_eachLine);
        String& line = lease.text();
        LinesTogether together(*m_impl);
        std::string masked(text);
        basalt::base::maskCardDataInPlace(masked.data(), masked.size());
        forEachLine(masked, [&](std::string_view piece) {
            line.assign(prefix.data(), prefix.size());
            line.append(piece.data(), piece.size());
            if (line.size() > String::kFormatMax)
                line.resize(String::kFormatMax);
            m_impl->write(level, line.c_str());
        });
    } catch (...) {
    }
}

void ALogger::traceSplit(int level, const char* separator, const char* format, ...) {
    if (!isWritten(level))
        return;
    va_list args;
    va_start(args, format);
    try {
        traceSplitV(level, separator, format, args);
    } catch (...) {
    }
    va_end(args);
}

void ALogger::traceLines(int level, const char* format, ...) {
    if (!isWritten(level))
        return;
    va_list args;
    va_start(args, format);
    try {
        traceSplitV(level, "\n", format, args);
    } catch (...) {
    }
    va_end(args);
}

void ALogger::traceMaskedV(int level, const char* format, va_list args) {
    GSynchAutoLock lock(m_lineMutex);
    if (m_impl.isNull())
        return;
    std::string text = String::formatDop(format, args);
    const std::string card = basalt::base::maskCardData(text);
    maskTrace(text);
    starWhereStarred(text.data(), card.data(), text.size());
    m_impl->write(level, text.c_str());
}

void ALogger::traceMasked(int level, const char* format, ...) {
    if (!isWritten(level))
        return;
    va_list args;
    va_start(args, format);
    try {
        traceMaskedV(level, format, args);
    } catch (...) {
    }
    va_end(args);
}

// ---- dumps ----

namespace {

// A dump row as "%-54s : %-16s" (or "%-89s // %-16s") of the cells and the
// characters, made by hand and written as it stands.
void traceRow(ALogger& logger, int level, const char* hex, size_t hexUsed, const char* chars, size_t charUsed,
              bool cArray) {
    char row[256];
    const size_t width = cArray ? 89 : 54;
    std::memcpy(row, hex, hexUsed);
    size_t r = hexUsed;
    while (r < width)
        row[r++] = ' ';
    const char* separator = cArray ? " // " : " : ";
    const size_t separatorLength = std::strlen(separator);
    std::memcpy(row + r, separator, separatorLength);
    r += separatorLength;
    std::memcpy(row + r, chars, charUsed);
    r += charUsed;
    for (size_t k = charUsed; k < 16; ++k)
        row[r++] = ' ';
    row[r] = '\0';
    logger.trace(level, "%s", row);
}

} // namespace

namespace {

// A copy of the outside bytes of a dump, card data masked (in the bytes'
// text and under their card-data tags): every column of every dump is drawn
// from it, so no dump shows what the mask hides, and a number that crosses
// two rows is masked as one.
std::string maskedCopy(const void* data, int length) {
    std::string copy(static_cast<const char*>(data), static_cast<size_t>(length));
    basalt::base::maskCardBytesInPlace(copy.data(), copy.size());
    return copy;
}

} // namespace

void ALogger::rowDump(int level, const char* title, const void* data, int length, bool cArray) {
    if (data == nullptr || length <= 0 || !isWritten(level))
        return;
    const std::string masked = maskedCopy(data, length);
    drawRows(level, title, masked.data(), length, cArray);
}

void ALogger::drawRows(int level, const char* title, const void* data, int length, bool cArray) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    const size_t cellWidth = cArray ? 5 : 3;
    constexpr size_t kCap = 128;
    // A title longer than the room beside a full row of cells is cut.
    const size_t titleRoom = kCap - 1 - 16 * cellWidth;
    std::string titleText = title ? title : "";
    if (titleText.size() > titleRoom)
        titleText.resize(titleRoom);

    char hex[kCap];
    char chars[kCap];
    size_t hexUsed = 0;
    size_t charUsed = 0;
    int inRow = 0;
    hex[0] = chars[0] = '\0';
    for (int i = 0; i < length; ++i) {
        if (inRow == 0)
            appendBounded(hex, kCap, hexUsed, titleText.c_str());
        // A cell as "%02X," (or "0x%02X,"), made by hand: a dump has many.
        static constexpr char kDigits[] = "0123456789ABCDEF";
        char cell[8];
        size_t n = 0;
        if (cArray) {
            cell[n++] = '0';
            cell[n++] = 'x';
        }
        cell[n++] = kDigits[bytes[i] >> 4];
        cell[n++] = kDigits[bytes[i] & 0x0F];
        cell[n++] = ',';
        cell[n] = '\0';
        appendBounded(hex, kCap, hexUsed, cell);
        const signed char sc = static_cast<signed char>(bytes[i]);
        chars[charUsed++] = sc > 15 ? static_cast<char>(bytes[i]) : '.';
        chars[charUsed] = '\0';
        if (++inRow == 16) {
            traceRow(*this, level, hex, hexUsed, chars, charUsed, cArray);
            hexUsed = charUsed = 0;
            hex[0] = chars[0] = '\0';
            inRow = 0;
        }
    }
    if (inRow > 0)
        traceRow(*this, level, hex, hexUsed, chars, charUsed, cArray);
}


void ALogger::dump(const char* title, const void* data, int length, int) {
    try {
        rowDump(3, title, data, length, false);
    } catch (...) {
    }
}

void ALogger::dumpLevel(int level, const char* title, const void* data, int length, int) {
    try {
        rowDump(level, title, data, length, false);
    } catch (...) {
    }
}

void ALogger::dumpCArray(const char* title, const void* data, int length, int) {
    try {
        rowDump(3, title, data, length, true);
    } catch (...) {
    }
}

void ALogger::dumpCArrayLevel(int level, const char* title, const void* data, int length, int) {
    try {
        rowDump(level, title, data, length, true);
    } catch (...) {
    }
}

void ALogger::maskedDump(int level, const char* title, const void* data, int length) {
    // The level first: the masking copies are made only for a dump that is written.
    if (data == nullptr || length <= 0 || !isWritten(level))
        return;
    // The copy is followed by zero bytes, so it reads as a C text.
    std::vector<char> copy(static_cast<size_t>(length) + 4, '\0');
    std::memcpy(copy.data(), data, static_cast<size_t>(length));
    const std::vector<char> orig = copy;
    std::vector<char> card = copy;
    basalt::base::maskCardBytesInPlace(card.data(), static_cast<size_t>(length));
    const long len = length;

    // The text read from the fourth byte on, up to its first zero byte.
    long ruleAt = -1;
    const char* text = orig.data() + 3;
    const char* eq = std::strchr(text, '=');
    if (eq != nullptr) {
        const long e = static_cast<long>(eq - text);
        if (e >= 19) {
            ruleAt = e + 3;
            maskDumpAt(copy, len, ruleAt);
        }
    }
    // Track 2 images anywhere in the area.
    for (long q = 0; q < len; ++q) {
        if (orig[q] != '=' || q == ruleAt)
            continue;
        if (isTrack2Separator(orig.data(), static_cast<size_t>(len), static_cast<size_t>(q)))
            maskDumpAt(copy, len, q);
    }
    starWhereStarred(copy.data(), card.data(), static_cast<size_t>(length));
    drawRows(level, title, copy.data(), length, false);
}

void ALogger::dumpMasked(const char* title, const void* data, int length, int) {
    try {
        maskedDump(3, title, data, length);
    } catch (...) {
    }
}

void ALogger::dumpMaskedLevel(int level, const char* title, const void* data, int length, int) {
    try {
        maskedDump(level, title, data, length);
    } catch (...) {
    }
}

void ALogger::dumpText(int level, const char* title, const void* data, int length, int) {
    try {
        if (data == nullptr || length <= 0 || !isWritten(level))
            return;
        std::string masked = maskedCopy(data, length);
        unsigned char* bytes = reinterpret_cast<unsigned char*>(masked.data());
        for (int offset = 0; offset < length; offset += 16) {
            const int n = length - offset < 16 ? length - offset : 16;
            basalt::utils::CharBufferHelper view(bytes + offset, n);
            const String text = view.hexDump(title, n);
            trace(level, "%s", text.c_str());
        }
    } catch (...) {
    }
}

void ALogger::dumpLine(int level, const char*, const void* data, int length, int) {
    try {
        if (data == nullptr || length <= 0 || !isWritten(level))
            return;
        std::string masked = maskedCopy(data, length);
        unsigned char* bytes = reinterpret_cast<unsigned char*>(masked.data());
        for (int offset = 0; offset < length; offset += 16) {
            const int n = length - offset < 16 ? length - offset : 16;
            basalt::utils::CharBufferHelper view(bytes + offset, n);
            std::string hex = view.toHexStringSep(" ");
            std::string chars(reinterpret_cast<const char*>(bytes + offset), static_cast<size_t>(n));
            for (char& c : chars) {
                if (static_cast<signed char>(c) < 15)
                    c = '.';
            }
            if (n < 16) {
                hex.append(static_cast<size_t>(16 - n) * 3, ' ');
                chars.append(static_cast<size_t>(16 - n), ' ');
            }
            trace(level, "%s : %s :", hex.c_str(), chars.c_str());
        }
    } catch (...) {
    }
}

void ALogger::dumpMaskedRange(int level, const char* title, const void* data, int length, const char* suffix,
                              int head, int tail) {
    try {
        if (data == nullptr || length <= 0 || !isWritten(level))
            return;
        // The shown bytes are those of the masked copy: no head and tail a
        // caller gives shows card data.
        const std::string masked = maskedCopy(data, length);
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(masked.data());
        const char* titleText = title ? title : "";
        const char* suffixText = suffix ? suffix : "";
        std::string hex;
        std::string chars;
        bool justLogged = false;
        for (int i = 0; i < length; ++i) {
            const bool hidden = head != -1 && tail != -1 && i >= head && i < length - tail;
            if (hidden) {
                hex += "** ";
                chars += '*';
            } else {
                char cell[4];
                std::snprintf(cell, sizeof cell, "%02X ", bytes[i]);
                hex += cell;
                chars += static_cast<signed char>(bytes[i]) > 15 ? static_cast<char>(bytes[i]) : '.';
            }
            justLogged = false;
            if (hex.size() >= 48) {
                trace(level, "%s%s: %s :%s", titleText, hex.c_str(), chars.c_str(), suffixText);
                hex.clear();
                chars.clear();
                justLogged = true;
            }
        }
        if (!justLogged) {
            hex.resize(48, ' ');
            chars.resize(16, ' ');
            trace(level, "%s%s: %s :%s", titleText, hex.c_str(), chars.c_str(), suffixText);
        }
    } catch (...) {
    }
}

} // namespace basalt::logger
