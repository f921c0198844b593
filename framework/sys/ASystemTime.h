// Date-time values with millisecond resolution, kept both as milliseconds
// since 1970-01-01 (UTC) and as local broken-down time.
#pragma once

#include <cstdint>

#include "framework/base/GBaseObj.h"
#include "framework/base/string_new.h"

namespace basalt {
namespace sys {

// The time record. Seconds are 64 bits wide (no 2038 wrap).
struct SysTimeRec {
    // Local broken-down time, in the C runtime's order.
    int32_t tmSec = 0;    // 0-59
    int32_t tmMin = 0;
    int32_t tmHour = 0;
    int32_t tmMday = 0;   // 1-31
    int32_t tmMon = 0;    // 0-11
    int32_t tmYear = 0;   // years since 1900
    int32_t tmWday = 0;
    int32_t tmYday = 0;
    int32_t tmIsdst = 0;
    int64_t seconds = 0;  // since 1970-01-01 00:00 UTC
    int32_t micros = 0;   // within the second; whole milliseconds
    uint8_t calendarValid = 0;  // broken-down time last filled from the seconds
    uint8_t secondsValid = 0;   // seconds last recomputed from the broken-down time
};

// Text kinds of format().
enum TimeFormat : int {
    TF_MMDDhhmmss = 1,
    TF_DDMMYYYY = 2,
    TF_DDMMYY = 3,
    TF_YYDDMM = 4,
    TF_hhmm = 5,
    TF_hhmmss = 6,
    TF_YYYYMMDDhhmmss = 7,
    TF_YYYY_MM_DD_hh_mm_ss = 8  // "YYYY/MM/DD:hh.mm.ss"
};

class ASystemTime : public basalt::base::GBaseObj {
public:
    static constexpr const char CLASS_NAME[] = "ASystemTime";
    const char* getClassName() const override { return CLASS_NAME; }

    // Millisecond 0 (1970-01-01 00:00:00 UTC, shown in local time).
    virtual void clear() = 0;
    // The current time; answers its millisecond value.
    virtual int64_t setNow() = 0;
    virtual int reservedInt() = 0;
    virtual int64_t getMillis() = 0;
    virtual void setMillis(int64_t ms) = 0;
    // 1 later, -1 earlier, 0 equal, by year, month, day, hour, minute, second.
    virtual int compare(const basalt::base::GRefPtr<ASystemTime>& other) = 0;
    // The same by year, month and day.
    virtual int compareDate(const basalt::base::GRefPtr<ASystemTime>& other) = 0;
    virtual int getDay() = 0;
    virtual void setDay(int day) = 0;
    virtual int getHour() = 0;
    virtual void setHour(int hour) = 0;
    virtual int getMinute() = 0;
    virtual void setMinute(int minute) = 0;
    virtual int getMonth() = 0;             // 1-12
    virtual void setMonth(int month) = 0;   // 1-12
    virtual int getSecond() = 0;
    virtual void setSecond(int second) = 0;
    virtual int getYear() = 0;              // four digits
    virtual void setYear(int year) = 0;
    virtual int getShortYear() = 0;         // year modulo 100
    virtual void setShortYear(int year) = 0;
    // The value in the form of the kind (TimeFormat); empty for other kinds.
    virtual basalt::base::string_new<char> format(int kind) = 0;
    // Kind 1 (MMDDhhmmss) and 2 (DDMMYYYY) set fields; other kinds change nothing.
    virtual bool parse(int kind, const basalt::base::string_new<char>& text) = 0;

    const SysTimeRec& getRecord() const { return m_rec; }

protected:
    SysTimeRec m_rec;
};

// Seconds and microseconds since 1970 (UTC).
struct GTimeVal {
    int64_t tvSec = 0;
    int32_t tvUsec = 0;
};

// Minutes west of UTC and whether daylight time is in force.
struct GTimeZone {
    int32_t minutesWest = 0;
    int32_t dstTime = 0;
};

// Reads the zone and, when 'tv' is given, the clock. 0, or -1 on failure.
int getTimeOfDay(GTimeVal* tv, GTimeZone* tz);
// Milliseconds since 1970 from a Windows file time (100 ns since 1601).
int64_t fileTimeToMillis(uint64_t fileTime);

}  // namespace sys

namespace impl {
namespace simple {
namespace sys {

class GSystemTimeImplSimple : public basalt::sys::ASystemTime {
public:
    static constexpr const char CLASS_NAME[] = "GSystemTimeImplSimple";

    // Set to the current time.
    GSystemTimeImplSimple();
    const char* getClassName() const override { return CLASS_NAME; }

    void clear() override;
    int64_t setNow() override;
    int reservedInt() override;
    int64_t getMillis() override;
    void setMillis(int64_t ms) override;
    int compare(const basalt::base::GRefPtr<basalt::sys::ASystemTime>& other) override;
    int compareDate(const basalt::base::GRefPtr<basalt::sys::ASystemTime>& other) override;
    int getDay() override;
    void setDay(int day) override;
    int getHour() override;
    void setHour(int hour) override;
    int getMinute() override;
    void setMinute(int minute) override;
    int getMonth() override;
    void setMonth(int month) override;
    int getSecond() override;
    void setSecond(int second) override;
    int getYear() override;
    void setYear(int year) override;
    int getShortYear() override;
    void setShortYear(int year) override;
    basalt::base::string_new<char> format(int kind) override;
    bool parse(int kind, const basalt::base::string_new<char>& text) override;

private:
    enum class Field { Sec, Min, Hour, Day, Mon, Year };
    void setField(Field field, int value);
};

}  // namespace sys
}  // namespace simple
}  // namespace impl
}  // namespace basalt
