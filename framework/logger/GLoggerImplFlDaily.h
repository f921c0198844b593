// The daily-file back end: filters by level, stamps each line with its number,
// the thread and the time, appends it to the log file, moves a file that has
// passed its maximum length aside under a ".1" name, and frames each run with
// a start and a stop banner.
//
// A line is in the file when write() returns: one write for each line, one
// for the lines of a multi-line trace. Every line's text passes the card-data
// mask first.
//
// Several programs may write one file: a back end moves the file aside only
// while the name is still its own file, and follows another writer's
// roll-over to the new file (LogFileWriter). A file at the name that the log
// may not use (a link, a directory, a FIFO or device, another user's file),
// or a name where no file can be made or opened, leaves the log off, said
// once on the standard error.
#pragma once

#include <cstdint>

#include "framework/logger/ALoggerFileImpl.h"
#include "framework/logger/LogFileWriter.h"

namespace basalt::impl::simple::logger {

class GLoggerImplFlDaily : public basalt::logger::ALoggerFileImpl {
public:
    static constexpr const char CLASS_NAME[] = "GLoggerImplFlDaily";

    // Mode bits.
    static constexpr int32_t MODE_KEEP_OPEN = 1;  // "log.mode" "nodscr": open between lines
    static constexpr int32_t MODE_MMDD = 2;       // "log.name.mode" "mmdd"
    static constexpr int32_t DEFAULT_MAX_LENGTH = 100000000;

    // name: the log file path; mode: the mode bits (1 from the factory).
    GLoggerImplFlDaily(const char* name, int32_t mode);
    // Writes the stop banner and closes the file.
    ~GLoggerImplFlDaily() override;
    const char* getClassName() const override;

    // Reads the "log." keys; the first successful call writes the start banner.
    bool initInstance(const basalt::base::GRefPtr<basalt::utils::prop::AProperties>& props) override;
    // Called under the logger's line lock.
    void write(int level, const char* text) override;
    // The lines in between go to the file in one write at the end.
    void beginLines() override;
    void endLines() override;

    // The full, brief or timeless layout of a line.
    String formatLine(int level, const char* text) override;
    // Roll-over check (and now and then a look at the name), then opens the
    // file for appending when it is closed; whether the file is open.
    bool open() override;
    bool close() override;
    // The name up to the last '.' of its file-name part, then ".1".
    String getNextLogFlName() override;
    void printStartStop(bool start) override;

    int32_t getMode() const { return m_iMode; }

private:
    // The local time of a line: the clock, with the calendar fields of the
    // current second kept. False when no time can be read.
    struct Stamp {
        int day, month, shortYear, hour, minute, second, millis;
        // "ddmmyy,hh:mm:ss" of the fields (a field out of range may make it longer).
        char clock[64];
        size_t clockLength;
    };
    bool stamp(Stamp* out);
    static String startVersion();
    void message(const char* text);
    void printBanner(bool start, const String& version);
    // The line of formatLine, built in out.
    void formatLineInto(String& out, int level, const char* text);
    // Lines with their ends to the file in one write (the mode that keeps
    // the file closed between lines closes it again, and writes them again
    // into the file at the name when its own was dropped meanwhile).
    void writeOut(const String& bytes);
    // Appends to the open log and says on the standard error what went wrong
    // (a failed append taken back, an append without the file's lock), once
    // until an append goes through again.
    void appendLog(const String& bytes);
    // Opens the file at the name; the first failure (a refusal of what
    // stands there, or no file to be made or opened) is told on the
    // standard error.
    bool openLog(const String& name);
    int32_t m_iMode;
    // The log file, in both modes (the other mode closes it after each line).
    basalt::logger::LogFileWriter m_log;
    // Lines of a multi-line trace still to write (depth of beginLines).
    int m_iLinesDepth = 0;
    String m_lines;
    // Calendar fields of the second m_iStampSecond (-1: none yet).
    int64_t m_iStampSecond;
    Stamp m_stamp;
    // The line being written (kept for its room).
    String m_line;
    // A refusal of the file has been told.
    bool m_bRefusalTold = false;
    // That the file cannot roll over (no turn can be had) has been told.
    bool m_bNoTurnTold = false;
    bool m_bAppendTold = false;
};

} // namespace basalt::impl::simple::logger
