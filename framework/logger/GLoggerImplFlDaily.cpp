#include "framework/logger/GLoggerImplFlDaily.h"

#include <time.h>

#include <cstdio>
#include <cstring>

#include "framework/base/GCardMask.h"
#include "framework/base/GThread.h"
#include "framework/base/LogCodePage.h"
#include "framework/config/AProperties.h"
#include "framework/logger/ILogger.h"
#include "framework/logger/LogFileUtil.h"
#include "platform/pv_fs.h"

namespace basalt::impl::simple::logger {

using basalt::base::GRefPtr;
using basalt::base::GSynchAutoLock;
using basalt::logger::ALogger;
using basalt::logger::formatSized;
using basalt::utils::prop::AProperties;
using String = GLoggerImplFlDaily::String;

namespace {

const char kDefaultVersion[] = "App.Ver.NotDef";
// Writes of lines whose file was dropped before they reached it.
constexpr int kWriteAttempts = 3;

} // namespace

GLoggerImplFlDaily::GLoggerImplFlDaily(const char* name, int32_t mode)
    : ALoggerFileImpl(name, DEFAULT_MAX_LENGTH), m_iMode(mode), m_iStampSecond(-1), m_stamp{} {
    setFiltersByLevel(true);
    m_log.setLimit(m_iMaxLength);
}

GLoggerImplFlDaily::~GLoggerImplFlDaily() {
    try {
        GSynchAutoLock lock(m_lineLock);
        printBanner(false, String());
        close();
        m_pFile.reset();
    } catch (...) {
    }
}

const char* GLoggerImplFlDaily::getClassName() const {
    return CLASS_NAME;
}

// The version of the start banner, from the process-wide store.
String GLoggerImplFlDaily::startVersion() {
    AProperties* props = basalt::utils::prop::getGlobalProperties();
    return props != nullptr ? props->getProperty("basalt.app.version", kDefaultVersion) : String(kDefaultVersion);
}

void GLoggerImplFlDaily::message(const char* text) {
    if (!m_pSystem.isNull())
        m_pSystem->printErr("%s", text);
}

bool GLoggerImplFlDaily::initInstance(const GRefPtr<AProperties>& props) {
    try {
        if (m_pFile.isNull()) {
            message("GLoggerImplFlDaily::initInstance(),exit,false,1");
            return false;
        }
        if (props.isNull()) {
            message("GLoggerImplFlDaily::initInstance(),exit,false,2");
            return false;
        }
        if (getName().empty()) {
            message("GLoggerImplFlDaily::initInstance(),exit,false,3");
            return false;
        }
        // The store is read before the line lock is taken: no store lock is
        // ever waited for while the line lock is held.
        const String type = props->getProperty("log.type", "simple");
        (void)type;
        const String appendCons = props->getProperty("log.append.cons", "off");
        const String length = props->getProperty("log.file.length", "1000000000");
        const String level = props->getProperty("log.level", "debug");
        const String form = props->getProperty("log.form", "full");
        const String mode = props->getProperty("log.mode", "nodscr");
        const String nameMode = props->getProperty("log.name.mode");
        const String version = startVersion();

        GSynchAutoLock lock(m_lineLock);
        setAppendCons(appendCons == "on");
        m_iMaxLength = basalt::logger::parseMaxLength(length.c_str());
        m_log.setLimit(m_iMaxLength);
        setLevel(basalt::logger::parseLevel(level.c_str()));
        setForm(form == "brief" ? 1 : 2);
        m_iMode = (mode == "nodscr" ? MODE_KEEP_OPEN : 0) + (nameMode == "mmdd" ? MODE_MMDD : 0);
        if (m_bBannerPending) {
            m_bBannerPending = false;
            printBanner(true, version);
        }
        return true;
    } catch (...) {
        return false;
    }
}

void GLoggerImplFlDaily::write(int level, const char* text) {
    try {
        const int32_t own = getLevel();
        if (own == 8 || level < own)
            return;
        // The line is built in a buffer kept between lines: no allocation
        // per line, and a long one does not cost fresh pages each time.
        formatLineInto(m_line, level, text != nullptr ? text : "");
        // The line and its end from one buffer: one plain write, or kept
        // with the other lines of its trace.
        m_line.append("\r\n", 2);
        if (m_iLinesDepth > 0)
            m_lines.append(m_line);
        else
            writeOut(m_line);
        m_line.resize(m_line.size() - 2);
        if (getAppendCons())
            message(m_line.c_str());
    } catch (...) {
    }
}

void GLoggerImplFlDaily::beginLines() {
    if (m_iLinesDepth++ == 0)
        m_lines.clear();
}

void GLoggerImplFlDaily::endLines() {
    if (m_iLinesDepth == 0 || --m_iLinesDepth > 0)
        return;
    try {
        if (!m_lines.empty())
            writeOut(m_lines);
    } catch (...) {
    }
    m_lines.clear();
}

void GLoggerImplFlDaily::writeOut(const String& bytes) {
    if ((m_iMode & MODE_KEEP_OPEN) != 0) {
        if (open())
            appendLog(bytes);
        return;
    }
    // Opened for these lines alone. A writer held up between the open and
    // the write (stopped, or on a machine under load) past the roll-overs'
    // wait for it may find its file dropped meanwhile, moved aside twice:
    // the lines then go to the file at the name.
    for (int attempt = 0; attempt < kWriteAttempts; ++attempt) {
        if (!open())
            return;
        appendLog(bytes);
        const bool dropped = m_log.dropped();
        close();
        if (!dropped)
            return;
    }
}

void GLoggerImplFlDaily::appendLog(const String& bytes) {
    m_log.append(bytes.data(), bytes.size());
    const pv::AppendResult& done = m_log.lastAppend();
    if (done.written && done.locked) {
        m_bAppendTold = false;
        return;
    }
    if (m_bAppendTold)
        return;
    m_bAppendTold = true;
    // On the standard error: the log may be the file that cannot take it.
    for (const std::string& text : pv::appendReports(std::string(getName().c_str()), done))
        std::fprintf(stderr, "basalt: log file %s\n", text.c_str());
}

namespace {
char* putNumber(char* p, int value, int width);
} // namespace

bool GLoggerImplFlDaily::stamp(Stamp* out) {
    struct timespec now;
    if (clock_gettime(CLOCK_REALTIME, &now) != 0)
        return false;
    // The calendar fields change once a second: the conversion runs once a
    // second, not once a line.
    if (static_cast<int64_t>(now.tv_sec) != m_iStampSecond) {
        struct tm local;
        const time_t seconds = now.tv_sec;
        if (localtime_r(&seconds, &local) == nullptr)
            return false;
        m_stamp.day = local.tm_mday;
        m_stamp.month = local.tm_mon + 1;
        m_stamp.shortYear = (local.tm_year + 1900) % 100;
        m_stamp.hour = local.tm_hour;
        m_stamp.minute = local.tm_min;
        m_stamp.second = local.tm_sec;
        // "%02d%02d%02d,%02d:%02d:%02d"
        char* p = m_stamp.clock;
        p = putNumber(p, m_stamp.day, 2);
        p = putNumber(p, m_stamp.month, 2);
        p = putNumber(p, m_stamp.shortYear, 2);
        *p++ = ',';
        p = putNumber(p, m_stamp.hour, 2);
        *p++ = ':';
        p = putNumber(p, m_stamp.minute, 2);
        *p++ = ':';
        p = putNumber(p, m_stamp.second, 2);
        m_stamp.clockLength = static_cast<size_t>(p - m_stamp.clock);
        m_iStampSecond = now.tv_sec;
    }
    *out = m_stamp;
    out->millis = static_cast<int>(now.tv_nsec / 1000000) % 1000;
    return true;
}

// Called under the line lock (lines and banners).
String GLoggerImplFlDaily::formatLine(int level, const char* text) {
    String line;
    formatLineInto(line, level, text);
    return line;
}

namespace {

// value in base 10 or 16 (upper case), zero-padded to width digits, at p;
// returns the end. As printf's "%0<width>d" / "%0<width>lX" for values >= 0.
template <unsigned base>
char* putPadded(char* p, unsigned long value, int width) {
    char digits[24];
    int n = 0;
    do {
        const unsigned d = static_cast<unsigned>(value % base);
        digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'A' + d - 10);
        value /= base;
    } while (value != 0);
    for (int i = n; i < width; ++i)
        *p++ = '0';
    while (n > 0)
        *p++ = digits[--n];
    return p;
}

char* putNumber(char* p, int value, int width) {
    if (value < 0) {
        // Not met by the stamp's fields; left to the C library.
        return p + std::snprintf(p, 24, "%0*d", width, value);
    }
    return putPadded<10>(p, static_cast<unsigned long>(value), width);
}

} // namespace

void GLoggerImplFlDaily::formatLineInto(String& out, int level, const char* text) {
    const char* label = ALogger::getLevelLabel(level);
    if (text == nullptr)
        text = "";
    char head[128];
    char* p = head;
    char afterLabel = ',';
    Stamp t;
    if (!stamp(&t)) {
        // "%06d-%s:%s"
        p = putNumber(p, ALogger::getNextLineNumber(), 6);
        *p++ = '-';
        afterLabel = ':';
    } else if (getForm() == 1) {
        // "%02d%02d,%s,%s"
        p = putNumber(p, t.minute, 2);
        p = putNumber(p, t.second, 2);
        *p++ = ',';
    } else {
        // "%06d,%06lX,%02d%02d%02d,%02d:%02d:%02d-%03d,%s,%s"
        p = putNumber(p, ALogger::getNextLineNumber(), 6);
        *p++ = ',';
        p = putPadded<16>(p, static_cast<unsigned long>(basalt::base::getCurrentThreadId()), 6);
        *p++ = ',';
        std::memcpy(p, t.clock, t.clockLength);
        p += t.clockLength;
        *p++ = '-';
        p = putNumber(p, t.millis, 3);
        *p++ = ',';
    }
    const size_t labelLength = std::strlen(label);
    std::memcpy(p, label, labelLength);
    p += labelLength;
    *p++ = afterLabel;
    const size_t headLength = static_cast<size_t>(p - head);
    out.assign(head, headLength);
    out.append(text);
    // No line reaches the file with card data, whatever its call site did.
    basalt::base::maskCardDataInPlace(out.data() + headLength, out.size() - headLength);
    // In the log's code page whatever a peer wrote.
    basalt::base::keepCp1251InPlace(out.data(), out.size());
}

bool GLoggerImplFlDaily::open() {
    try {
        if (m_pFile.isNull() || m_pSystem.isNull())
            return false;
        // The common case, an open file within its length with no look at
        // the name due, needs no name and no system call.
        if (m_log.isOpen() && m_log.length() <= m_iMaxLength && !m_log.lookDue())
            return true;
        const String name = getName();
        if (m_log.isOpen()) {
            // The name is looked at now and then, and while the file seems to
            // have passed the limit (it may have been cut from outside, or
            // another writer is moving it aside): when another writer has
            // moved the file aside, or it is gone, the file at the name is
            // opened, with no roll-over of its own.
            if (!m_log.look(name))
                m_log.close();
            else if (m_log.length() <= m_iMaxLength || !m_log.rollDue())
                return true;
        }
        if (!m_log.isOpen() && !openLog(name))
            return false;
        if (m_log.length() > m_iMaxLength && m_log.rollDue()) {
            // Moved aside only while the name is still this file; while
            // another writer has the turn, or no turn can be had, the lines
            // go on into this file.
            using Roll = basalt::logger::LogFileWriter::Roll;
            const String next = getNextLogFlName();
            const Roll roll = m_log.rollOver(name, next);
            if (roll == Roll::NoTurn && !m_bNoTurnTold) {
                // Said once, on the standard error, as the log may be the
                // one that would say it.
                m_bNoTurnTold = true;
                std::fprintf(stderr,
                             "basalt: log file %s not rolled over: no turn can be had (%s); it grows past its limit\n",
                             name.c_str(), m_log.noTurnReason().c_str());
            }
            if (roll != Roll::Deferred && roll != Roll::NoTurn)
                openLog(name);
        }
        return m_log.isOpen();
    } catch (...) {
        message("GLoggerImplFlDaily::open(),Unhandled exception!");
        return false;
    }
}

bool GLoggerImplFlDaily::openLog(const String& name) {
    if (m_log.open(name))
        return true;
    // What stands at the name is not a file the log may use, or no file can
    // be had there: said once, on the standard error, as the log itself is
    // off.
    if (m_bRefusalTold || name.empty())
        return false;
    m_bRefusalTold = true;
    const int error = m_log.openError();
    if (const char* why = pv::ownFileRefusal(error)) {
        std::fprintf(stderr, "basalt: log file %s not used: it is %s\n", name.c_str(), why);
    } else {
        // No file can be made at the name (no such directory, one the user
        // may not write, a read-only system) or the own file there cannot
        // be opened.
        char text[256];
        const char* reason = strerror_r(error, text, sizeof text);
        const bool stands = pv::fileInfo(name, nullptr, false);
        std::fprintf(stderr, "basalt: log file %s not used: it is not %s (%s)\n", name.c_str(),
                     stands ? "writable" : "creatable", reason);
    }
    return false;
}

bool GLoggerImplFlDaily::close() {
    try {
        m_log.close();
        return true;
    } catch (...) {
        message("GLoggerImplFlDaily::close(),Unhandled exception!");
        return false;
    }
}

String GLoggerImplFlDaily::getNextLogFlName() {
    try {
        return basalt::logger::rolloverName(getName(), true);
    } catch (...) {
        message("GLoggerImplFlDaily::getNextLogFlName(),Unhandled exception!");
        return String();
    }
}

void GLoggerImplFlDaily::printStartStop(bool start) {
    String version;
    try {
        if (start)
            version = startVersion();
    } catch (...) {
        message("GLoggerImplFlDaily::printStartStop(),Unhandled exception!");
        return;
    }
    GSynchAutoLock lock(m_lineLock);
    printBanner(start, version);
}

// The caller holds the line lock.
void GLoggerImplFlDaily::printBanner(bool start, const String& version) {
    try {
        const String text = formatSized("=%s:/%s/", start ? "Start" : "Stop", version.c_str());
        const String line = formatLine(1, text.c_str());
        if (open()) {
            // The three lines in one write.
            String banner(72, '=');
            banner.append("\r\n", 2);
            banner.append(line);
            banner.append("\r\n", 2);
            banner.append(72, '-');
            banner.append("\r\n", 2);
            appendLog(banner);
            close();
        }
    } catch (...) {
        message("GLoggerImplFlDaily::printStartStop(),Unhandled exception!");
    }
}

} // namespace basalt::impl::simple::logger
