#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <map>
#include <string_view>

#include "framework/base/GBaseObj.h"
#include "framework/base/GMutex.h"
#include "framework/base/string_new.h"
#include "framework/logger/ALoggerImpl.h"

namespace basalt::utils::prop {
class AProperties;
}

namespace basalt::logger {

// The logging interface every layer writes through. Levels: 2 trace, 3 debug,
// 4 info, 5 warn, 6 error, 7 fatal; a higher level is more severe.
// The operation order is fixed: callers reach the operations through these
// slots. The dump operations end with a reserved argument that callers pass as 0.
// Every dump shows the bytes with their card data masked, in the cells and
// the character column alike (a starred byte is the cell of its star); the
// head and tail of dumpMaskedRange hide more, -1 in either hides no more.
class ILogger {
public:
    virtual int getType() = 0;
    virtual int getLevel() = 0;
    virtual void trace(int level, const char* format, ...) = 0;
    virtual void traceLines(int level, const char* format, ...) = 0;
    virtual void traceMasked(int level, const char* format, ...) = 0;
    virtual void dump(const char* title, const void* data, int length, int reserved) = 0;
    virtual void dumpCArray(const char* title, const void* data, int length, int reserved) = 0;
    virtual void dumpMasked(const char* title, const void* data, int length, int reserved) = 0;
    virtual void dumpLevel(int level, const char* title, const void* data, int length, int reserved) = 0;
    virtual void dumpText(int level, const char* title, const void* data, int length, int reserved) = 0;
    virtual void dumpLine(int level, const char* title, const void* data, int length, int reserved) = 0;
    virtual void dumpCArrayLevel(int level, const char* title, const void* data, int length, int reserved) = 0;
    virtual void dumpMaskedLevel(int level, const char* title, const void* data, int length, int reserved) = 0;
    virtual void dumpMaskedRange(int level, const char* title, const void* data, int length,
                                 const char* suffix, int head, int tail) = 0;
    virtual void traceNumbered(const char* fileName) = 0;

protected:
    // Loggers are reference-counted objects; nobody deletes one through this interface.
    ~ILogger() = default;
};

// Constant holder of the logger classes.
class ILoggerConst {
};

// The base logger: formats and masks texts, lays out dumps, serialises lines
// under the process-wide line mutex, silences the routine lines of a thread
// marked as idle-polling and hands each finished line to its back end.
// Concrete loggers attach the back end and implement traceNumbered.
// Calls piece(p) for each piece of the text up to a line feed, a last piece
// without one too.
template <class F>
void forEachLine(std::string_view text, F&& piece) {
    size_t from = 0;
    while (from < text.size()) {
        size_t at = text.find('\n', from);
        if (at == std::string_view::npos)
            at = text.size();
        piece(text.substr(from, at - from));
        from = at + 1;
    }
}

class ALogger : public basalt::base::GBaseObj, public ILogger, public ILoggerConst {
public:
    static constexpr const char CLASS_NAME[] = "ALogger";

    ALogger();
    ALogger(const ALogger& other);
    ALogger& operator=(const ALogger&) = delete;
    ~ALogger() override;
    const char* getClassName() const override;

    // The back end's initInstance; true without a back end.
    virtual bool initInstance(const basalt::base::GRefPtr<basalt::utils::prop::AProperties>& props);
    virtual void setLevel(int level);
    // One line for each part of the text between occurrences of the separator.
    virtual void traceSplit(int level, const char* separator, const char* format, ...);
    // One line for each piece of the text (forEachLine), the prefix before
    // it; the text is no format. The lines go out under one hold of the
    // line mutex.
    void traceEachLine(int level, std::string_view prefix, std::string_view text);

    int getType() override;
    int getLevel() override;
    void trace(int level, const char* format, ...) override;
    void traceLines(int level, const char* format, ...) override;
    void traceMasked(int level, const char* format, ...) override;
    void dump(const char* title, const void* data, int length, int reserved) override;
    void dumpCArray(const char* title, const void* data, int length, int reserved) override;
    void dumpMasked(const char* title, const void* data, int length, int reserved) override;
    void dumpLevel(int level, const char* title, const void* data, int length, int reserved) override;
    void dumpText(int level, const char* title, const void* data, int length, int reserved) override;
    void dumpLine(int level, const char* title, const void* data, int length, int reserved) override;
    void dumpCArrayLevel(int level, const char* title, const void* data, int length, int reserved) override;
    void dumpMaskedLevel(int level, const char* title, const void* data, int length, int reserved) override;
    void dumpMaskedRange(int level, const char* title, const void* data, int length, const char* suffix,
                         int head, int tail) override;

    // The back end's name; "NullLogger" without a back end.
    basalt::base::string_new<char> getName() const;
    // The line mutex shared by all loggers of the process.
    basalt::base::GMutex* getSynchObj() const { return m_lineMutex; }

    // Idle-poll mute of the calling thread.
    void setThreadMute(int limit);
    void clearThreadMute();
    int advanceIdleCounter();
    int getIdleCounter();
    bool isThreadMuted(int level);
    // Whether a line of the level reaches the back end: false for a muted
    // thread, without a back end, or below the level of a back end that filters.
    bool isWritten(int level)
    {
        return !isThreadMuted(level) && !m_impl.isNull() && m_impl->accepts(level);
    }

    // Five-character label of a level; "-ndef" outside the known levels.
    static const char* getLevelLabel(int level);
    // Process-wide line number: 1, 2, ... 99999, 0, 1, ...
    static int32_t getNextLineNumber();

protected:
    void setImpl(const basalt::base::GRefPtr<ALoggerImpl>& impl) { m_impl = impl; }
    const basalt::base::GRefPtr<ALoggerImpl>& getImpl() const { return m_impl; }

    // Formats and writes one line; the caller has checked the mute.
    void traceV(int level, const char* format, va_list args);
    void traceSplitV(int level, const char* separator, const char* format, va_list args);
    void traceMaskedV(int level, const char* format, va_list args);

private:
    struct ThreadEntry {
        int32_t counter;
        int32_t limit;
        uint32_t threadId;
    };

    void rowDump(int level, const char* title, const void* data, int length, bool cArray);
    // The rows of bytes masked already.
    void drawRows(int level, const char* title, const void* data, int length, bool cArray);
    void maskedDump(int level, const char* title, const void* data, int length);

    std::map<uint32_t, ThreadEntry> m_threads;
    basalt::base::GMutex* m_lineMutex;
    basalt::base::GMutex* m_tableMutex;
    basalt::base::GRefPtr<ALoggerImpl> m_impl;
};

} // namespace basalt::logger
