// Time values: text kinds, parsing, roll-overs and 64-bit seconds, with the
// time zone pinned.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "framework/sys/IGSystem.h"

using basalt::base::GRefPtr;
using basalt::sys::ASystemTime;
using basalt::sys::getSystem;

namespace {

// Fixture that gives each test the same zone before it starts, so a test that pins another zone
// does not affect the next one. Inputs are built in UTC and text is checked in local time, three
// hours later.
class SysTime : public ::testing::Test {
protected:
    void SetUp() override { pinZone("MSK-3"); }  // three hours east of UTC, no daylight time

    // The offset in a TZ text counts westwards, so "MSK-3" is UTC+3. tzset makes the C library
    // take up the new value. A failed ASSERT leaves only this helper, not the test that called it.
    static void pinZone(const char* tz) {
        ASSERT_EQ(getSystem()->putEnv((std::string("TZ=") + tz).c_str()), 0);
        tzset();
    }

    // Milliseconds of a UTC date and time.
    static int64_t utcMillis(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
        // struct tm counts years from 1900 and months from 0: March 2024 is tm_year 124, tm_mon 2.
        // timegm ignores the pinned zone, and the cast comes before the multiplication so that the
        // product is 64 bits wide.
        struct tm t = {};
        t.tm_year = y - 1900;
        t.tm_mon = mo - 1;
        t.tm_mday = d;
        t.tm_hour = h;
        t.tm_min = mi;
        t.tm_sec = s;
        return static_cast<int64_t>(timegm(&t)) * 1000 + ms;
    }

    static GRefPtr<ASystemTime> at(int64_t ms) {
        GRefPtr<ASystemTime> t = getSystem()->createSystemTime();
        t->setMillis(ms);
        return t;
    }

    static std::string stamp(const GRefPtr<ASystemTime>& t) { return t->format(7); }
};

}  // namespace

TEST_F(SysTime, EveryTextKindOfOneDate) {
    // 2024-03-05 07:08:09.123 local
    auto t = at(utcMillis(2024, 3, 5, 4, 8, 9, 123));
    EXPECT_EQ(t->getYear(), 2024);
    EXPECT_EQ(t->getShortYear(), 24);
    EXPECT_EQ(t->getMonth(), 3);
    EXPECT_EQ(t->getDay(), 5);
    EXPECT_EQ(t->getHour(), 7);
    EXPECT_EQ(t->getMinute(), 8);
    EXPECT_EQ(t->getSecond(), 9);
    EXPECT_EQ(t->getMillis(), utcMillis(2024, 3, 5, 4, 8, 9, 123));

    // The index is the kind. Day 5 and month 3 differ, so the order of the fields shows: kind 3 is
    // day, month, year, while kind 4 is year, day, month. Kind 0 and kinds outside 1 to 8 give an
    // empty text.
    const char* expected[] = {"",       "0305070809", "05032024",       "050324", "240503",
                              "0708",   "070809",     "20240305070809", "2024/03/05:07.08.09"};
    for (int kind = 0; kind <= 8; ++kind)
        EXPECT_EQ(t->format(kind), expected[kind]) << "kind " << kind;
    EXPECT_EQ(t->format(9), "");
    EXPECT_EQ(t->format(-1), "");
    EXPECT_EQ(t->reservedInt(), 0);
}

TEST_F(SysTime, ParseDayMonthYear) {
    auto t = at(utcMillis(2023, 11, 20, 9, 30, 0));
    // Kind 2 carries only a date, so the time of day stays: 09:30 UTC is 12:30 local.
    ASSERT_TRUE(t->parse(2, "05032024"));
    EXPECT_EQ(t->format(8), "2024/03/05:12.30.00");

    // A refused text must leave the value as it was. Kind 2 needs eight characters and kind 1 ten;
    // the second text has nine.
    const int64_t before = t->getMillis();
    EXPECT_FALSE(t->parse(2, "0503202"));  // seven characters
    EXPECT_FALSE(t->parse(1, "030507080"));
    EXPECT_FALSE(t->parse(1, ""));
    EXPECT_TRUE(t->parse(3, "whatever"));  // other kinds change nothing
    EXPECT_EQ(t->getMillis(), before);
}

TEST_F(SysTime, ParseAppliesTheMonthBeforeTheDay) {
    auto t = at(utcMillis(2024, 1, 31, 7, 0, 0));  // 31 January, 10:00 local
    // Kind 1 is month, day, hour, minute, second; the year is not in the text and stays 2024.
    ASSERT_TRUE(t->parse(1, "0229111213"));
    // 31 February becomes 2 March first; then day 29.
    EXPECT_EQ(stamp(t), "20240329111213");
    EXPECT_EQ(t->getMillis(), utcMillis(2024, 3, 29, 8, 12, 13));
    EXPECT_EQ(t->getRecord().micros, 0);
    EXPECT_EQ(t->getRecord().secondsValid, 1);

    // Non-digit groups read as 0 and are normalised: month 0 is December before.
    ASSERT_TRUE(t->parse(1, "xx15000000"));
    // Month 0 turns 29 March 2024 into 29 December 2023, then day 15 is applied.
    EXPECT_EQ(stamp(t), "20231215000000");
}

TEST_F(SysTime, FieldRollOvers) {
    // The steps build on each other: every setter starts from the date the previous one left.
    auto t = at(utcMillis(2024, 3, 5, 4, 8, 9));
    t->setMonth(13);
    EXPECT_EQ(stamp(t), "20250105070809");
    t->setDay(0);
    EXPECT_EQ(stamp(t), "20241231070809");
    // From 31 December 2024 this gives 31 March; day 0 is then the last day of February.
    t->setMonth(3);
    t->setDay(0);
    EXPECT_EQ(stamp(t), "20240229070809");  // leap year
    // February 2024 has 29 days, so day 32 is 3 March.
    t->setDay(32);
    EXPECT_EQ(stamp(t), "20240303070809");
    // Hour 24 gives 4 March 00:08:09, minute -1 goes back to 3 March 23:59:09, and second 60
    // carries to 4 March 00:00:00.
    t->setHour(24);
    t->setMinute(-1);
    t->setSecond(60);
    EXPECT_EQ(stamp(t), "20240304000000");
    t->setYear(2023);
    EXPECT_EQ(stamp(t), "20230304000000");
    t->setShortYear(24);
    EXPECT_EQ(t->getYear(), 2024);
}

TEST_F(SysTime, SecondsBeyond2038) {
    const int64_t ms = utcMillis(2040, 6, 1, 9, 0, 0, 250);
    // Guards the test itself: the date must lie past the largest signed 32-bit count of seconds.
    ASSERT_GT(ms / 1000, int64_t{0x7FFFFFFF});
    auto t = at(ms);
    EXPECT_EQ(stamp(t), "20400601120000");
    EXPECT_EQ(t->getMillis(), ms);

    auto u = at(0);
    u->setMillis(t->getMillis());
    EXPECT_EQ(u->getMillis(), ms);
    EXPECT_EQ(u->compare(t), 0);

    // Field setters reach 2040 too.
    auto v = at(utcMillis(2024, 6, 1, 9, 0, 0));
    v->setYear(2040);
    EXPECT_EQ(v->getRecord().secondsValid, 1);
    EXPECT_EQ(v->getMillis(), utcMillis(2040, 6, 1, 9, 0, 0));
    EXPECT_EQ(stamp(v), "20400601120000");
}

TEST_F(SysTime, ClearAndTimesBefore1970) {
    auto t = at(utcMillis(2024, 3, 5, 4, 8, 9));
    t->clear();
    EXPECT_EQ(t->getMillis(), 0);
    // Zero milliseconds is midnight UTC, hence 03:00 local.
    EXPECT_EQ(stamp(t), "19700101030000");
    EXPECT_EQ(t->getRecord().calendarValid, 1);

    // 1970-01-01 00:00 local lies before the epoch: the field changes, the
    // seconds keep their value.
    t->setHour(0);
    EXPECT_EQ(t->getHour(), 0);
    EXPECT_EQ(t->getMillis(), 0);
    // Local midnight would be -10800 seconds. The calendar fields and the seconds now disagree,
    // and the cleared secondsValid is what tells a reader so.
    EXPECT_EQ(t->getRecord().secondsValid, 0);
}

TEST_F(SysTime, CompareIgnoresMilliseconds) {
    // Both values lie in the same second, at .001 and .999, so compare must call them equal.
    auto a = at(utcMillis(2024, 3, 5, 4, 8, 9, 1));
    auto b = at(utcMillis(2024, 3, 5, 4, 8, 9, 999));
    auto later = at(utcMillis(2024, 3, 5, 4, 8, 10));
    auto nextDay = at(utcMillis(2024, 3, 6, 0, 0, 0));
    EXPECT_EQ(a->compare(b), 0);
    EXPECT_EQ(a->compare(later), -1);
    EXPECT_EQ(later->compare(a), 1);
    EXPECT_EQ(a->compareDate(later), 0);
    EXPECT_EQ(a->compareDate(nextDay), -1);
    EXPECT_EQ(nextDay->compareDate(a), 1);
}

TEST_F(SysTime, SettersAcrossDaylightTimeKeepTheHour) {
    // UTC+1 in winter and UTC+2 from the last Sunday of March to the last Sunday of October.
    pinZone("CET-1CEST,M3.5.0,M10.5.0/3");
    auto t = at(utcMillis(2024, 7, 10, 8, 0, 0));  // 10:00 summer time
    ASSERT_EQ(t->getHour(), 10);
    t->setMonth(1);
    EXPECT_EQ(t->getHour(), 10);
    // 10:00 local is 09:00 UTC in January but 08:00 UTC in July. The setter must work out the
    // offset again for the new date; keeping the old one would show 09:00.
    EXPECT_EQ(t->getMillis(), utcMillis(2024, 1, 10, 9, 0, 0));
    t->setMonth(8);
    EXPECT_EQ(t->getHour(), 10);
    EXPECT_EQ(t->getMillis(), utcMillis(2024, 8, 10, 8, 0, 0));
}

TEST_F(SysTime, ClockAndZone) {
    basalt::sys::GTimeVal tv;
    basalt::sys::GTimeZone tz;
    ASSERT_EQ(basalt::sys::getTimeOfDay(&tv, &tz), 0);
    // Minutes count westwards, so three hours east is -180.
    EXPECT_EQ(tz.minutesWest, -180);
    EXPECT_EQ(tz.dstTime, 0);
    // Two clock reads cannot match exactly, so up to two seconds of difference is allowed.
    EXPECT_LE(std::llabs(tv.tvSec - static_cast<int64_t>(time(nullptr))), 2);
    // The time is delivered in whole milliseconds, so the microseconds are a multiple of 1000.
    EXPECT_EQ(tv.tvUsec % 1000, 0);
    EXPECT_EQ(basalt::sys::getTimeOfDay(nullptr, nullptr), 0);

    auto t = getSystem()->createSystemTime();
    const int64_t now = static_cast<int64_t>(time(nullptr)) * 1000;
    EXPECT_LE(std::llabs(t->getMillis() - now), 2000);
    EXPECT_LE(std::llabs(t->setNow() - now), 2000);

    EXPECT_EQ(basalt::sys::fileTimeToMillis(116444736000010000ULL + 10000ULL * 1500), 1500);
}
