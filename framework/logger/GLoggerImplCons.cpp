/*
 * Builds each log line as a stamped head plus masked text and sends it to the output writer, if
 * initInstance obtained one. The log file receives no text: write() opens and closes it around
 * each line, and open() is where an overlong file is moved aside. Settings are read once in
 * initInstance, so the later steps use only members. Failures are swallowed or turned into false,
 * so logging does not throw into its caller.
 */
#include "framework/logger/GLoggerImplCons.h"

#include <cstdint>

#include "framework/base/GCardMask.h"
#include "framework/base/GThread.h"
#include "framework/base/LogCodePage.h"
#include "framework/config/AProperties.h"
#include "framework/logger/ILogger.h"
#include "framework/logger/LogFileUtil.h"

namespace basalt::impl::simple::logger {

using basalt::base::GRefPtr;
using basalt::base::GSynchAutoLock;
using basalt::logger::ALogger;
using basalt::logger::formatSized;
using basalt::utils::prop::AProperties;
using String = GLoggerImplCons::String;

GLoggerImplCons::GLoggerImplCons(const char* name)
    : ALoggerFileImpl(name, DEFAULT_MAX_LENGTH), m_sVersion("App.Ver.NotDef") {}

// The lock lives inside the try block, so it is released before the member mutex is destroyed. An
// exception leaving a destructor would end the process, hence the catch.
GLoggerImplCons::~GLoggerImplCons() {
    try {
        GSynchAutoLock lock(m_lineLock);
        printStartStop(false);
        close();
        m_pFile.reset();
    } catch (...) {
    }
}

const char* GLoggerImplCons::getClassName() const {
    return CLASS_NAME;
}

bool GLoggerImplCons::initInstance(const GRefPtr<AProperties>& props) {
    try {
        if (m_pFile.isNull() || props.isNull())
            return false;
        String name = getName();
        // A name given to the constructor wins, then "log.file.name", then "basalt.log".
        if (name.empty()) {
            name = props->getProperty("log.file.name");
            if (name.empty())
                name = "basalt.log";
        }
        const String version = props->getProperty("basalt.app.version", "App.Ver.NotDef");
        const bool toConsole = props->getProperty("log.append.cons", "off") == "on";
        const String length = props->getProperty("log.file.length", "1000000000");
        GRefPtr<basalt::io::AWriter> writer;
        if (toConsole && !m_pSystem.isNull())
            writer = m_pSystem->getOutWriter();

        // Taken only after every property is read, so the line lock is not held during a store
        // read. The name is tested again because it may have been set in between.
        GSynchAutoLock lock(m_lineLock);
        if (getName().empty())
            setName(name.c_str());
        m_sVersion = version;
        setAppendCons(toConsole);
        if (!writer.isNull())
            m_pWriter = writer;
        m_iMaxLength = basalt::logger::parseMaxLength(length.c_str());
        return true;
    } catch (...) {
        return false;
    }
}

void GLoggerImplCons::write(int level, const char* text) {
    try {
        if (m_bBannerPending) {
            // Cleared before the banner is attempted, so a failing banner is not retried with
            // every line.
            m_bBannerPending = false;
            printStartStop(true);
        }
        const String line = formatLine(level, text != nullptr ? text : "");
        open();
        close();
        if (!m_pWriter.isNull())
            m_pWriter->writeLn(line.c_str());
    } catch (...) {
    }
}

String GLoggerImplCons::formatLine(int level, const char* text) {
    const char* label = ALogger::getLevelLabel(level);
    if (text == nullptr)
        text = "";
    GRefPtr<basalt::sys::ASystemTime> now;
    if (!m_pSystem.isNull())
        now = m_pSystem->createSystemTime();
    String line = now.isNull()
                      ? formatSized("%06d-%s:", ALogger::getNextLineNumber(), label)
                      : formatSized("%08lX,%06d,%06ld,%02d%02d%02d,%02d%02d%02d,%s,",
                                    static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)),
                                    ALogger::getNextLineNumber(), static_cast<long>(basalt::base::getCurrentThreadId()),
                                    now->getDay(), now->getMonth(), now->getShortYear(), now->getHour(),
                                    now->getMinute(), now->getSecond(), label);
    // No line reaches the console with card data, whatever its call site did.
    const size_t head = line.size();
    line.append(text);
    basalt::base::maskCardDataInPlace(line.data() + head, line.size() - head);
    // In the log's code page whatever a peer wrote.
    basalt::base::keepCp1251InPlace(line.data(), line.size());
    return line;
}

bool GLoggerImplCons::open() {
    try {
        if (m_pFile.isNull() || m_pSystem.isNull())
            return false;
        const String name = getName();
        // The limit itself is still allowed: at 100000, a file of 100000 bytes stays and one of
        // 100001 is moved. It is closed first, so the open below creates or appends to the file at
        // the original name.
        if (m_pSystem->getFileSize(name.c_str()) > m_iMaxLength) {
            if (m_pFile->isOpen())
                m_pFile->close();
            m_pSystem->renameFile(name.c_str(), getNextLogFlName().c_str());
        }
        return m_pFile->open(name.c_str(), basalt::io::file::IFileConst::enAppend, 0, 0) == 0;
    } catch (...) {
        return false;
    }
}

bool GLoggerImplCons::close() {
    try {
        if (!m_pFile.isNull())
            m_pFile->close();
        return true;
    } catch (...) {
        return false;
    }
}

// The false argument cuts at the first dot: logs/app.main.log becomes logs/app.1.
String GLoggerImplCons::getNextLogFlName() {
    try {
        return basalt::logger::rolloverName(getName(), false);
    } catch (...) {
        return String();
    }
}

// Takes no lock itself; the destructor holds m_lineLock and write() runs under the logger's line
// lock.
void GLoggerImplCons::printStartStop(bool start) {
    try {
        // The version was read by initInstance: no store is read under the line lock.
        const String text = formatSized("=%s:/%s/", start ? "Start" : "Stop", m_sVersion.c_str());
        const String line = formatLine(1, text.c_str());
        (void)line;
        open();
        close();
    } catch (...) {
    }
}

} // namespace basalt::impl::simple::logger
