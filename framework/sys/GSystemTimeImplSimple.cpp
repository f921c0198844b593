/*
 * Keeps a moment in one record, both as seconds plus microseconds since 1970 and as local calendar
 * fields, and moves between the two forms. setNow() and clear() go through setMillis(), which
 * derives the calendar from the seconds; the calendar setters and parse() go through setField(),
 * which works the other way and drops the fraction. Field getters, format() and the compare
 * methods read the calendar fields, while getMillis() reads the seconds and microseconds. Months
 * are stored from 0 and years from 1900, as in struct tm.
 */
#include <cstdlib>
#include <ctime>

#include "framework/sys/ASystemTime.h"
#include "platform/pv_clock.h"

namespace basalt {
namespace sys {

int getTimeOfDay(GTimeVal* tv, GTimeZone* tz) {
    int64_t sec = 0;
    int32_t usec = 0;
    if (!pv::wallClock(&sec, &usec))
        return -1;
    // Either pointer may be null. The zone is filled first, so when its lookup fails tv has not
    // been written.
    if (tz != nullptr) {
        int32_t west = 0, dst = 0;
        if (!pv::zoneAt(sec, &west, &dst))
            return -1;
        tz->minutesWest = west;
        tz->dstTime = dst;
    }
    if (tv != nullptr) {
        tv->tvSec = sec;
        tv->tvUsec = usec;
    }
    return 0;
}

int64_t fileTimeToMillis(uint64_t fileTime) {
    return static_cast<int64_t>((fileTime - 116444736000010000ULL) / 10000ULL);
}

}  // namespace sys

namespace impl {
namespace simple {
namespace sys {

using basalt::base::GRefPtr;
using basalt::base::string_new;
using basalt::sys::ASystemTime;
using basalt::sys::SysTimeRec;

namespace {

void recToTm(const SysTimeRec& r, struct tm* t) {
    *t = {};
    t->tm_sec = r.tmSec;
    t->tm_min = r.tmMin;
    t->tm_hour = r.tmHour;
    t->tm_mday = r.tmMday;
    t->tm_mon = r.tmMon;
    t->tm_year = r.tmYear;
    t->tm_wday = r.tmWday;
    t->tm_yday = r.tmYday;
    t->tm_isdst = r.tmIsdst;
}

void tmToRec(const struct tm& t, SysTimeRec* r) {
    r->tmSec = t.tm_sec;
    r->tmMin = t.tm_min;
    r->tmHour = t.tm_hour;
    r->tmMday = t.tm_mday;
    r->tmMon = t.tm_mon;
    r->tmYear = t.tm_year;
    r->tmWday = t.tm_wday;
    r->tmYday = t.tm_yday;
    r->tmIsdst = t.tm_isdst;
}

// Compares instead of subtracting, because a - b can overflow int for values of opposite sign.
int cmp(int a, int b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Goes from year down to second and lets a field count only while all larger ones are equal: 31
// December 2023 against 1 January 2024 is settled at the year, 123 < 124, giving -1.
int compareRecs(const SysTimeRec& a, const SysTimeRec& b, bool withTime) {
    int r = cmp(a.tmYear, b.tmYear);
    if (r == 0)
        r = cmp(a.tmMon, b.tmMon);
    if (r == 0)
        r = cmp(a.tmMday, b.tmMday);
    if (withTime) {
        if (r == 0)
            r = cmp(a.tmHour, b.tmHour);
        if (r == 0)
            r = cmp(a.tmMin, b.tmMin);
        if (r == 0)
            r = cmp(a.tmSec, b.tmSec);
    }
    return r;
}

// Cuts the group out first, since atoi() would otherwise read on into the following digits: in
// "0305140709" position 2, length 2 gives 5. A group without leading digits gives 0.
int groupAt(const string_new<char>& text, size_t pos, size_t len) {
    return atoi(text.substr(pos, len).c_str());
}

}  // namespace

GSystemTimeImplSimple::GSystemTimeImplSimple() {
    setNow();
}

// Goes to the start of 1970 in UTC, not to blank fields; the local calendar may then show 31
// December 1969.
void GSystemTimeImplSimple::clear() {
    setMillis(0);
}

int64_t GSystemTimeImplSimple::setNow() {
    basalt::sys::GTimeVal tv;
    basalt::sys::getTimeOfDay(&tv, nullptr);
    setMillis(tv.tvSec * 1000 + tv.tvUsec / 1000);
    return getMillis();
}

int GSystemTimeImplSimple::reservedInt() {
    return 0;
}

int64_t GSystemTimeImplSimple::getMillis() {
    return m_rec.seconds * 1000 + m_rec.micros / 1000;
}

void GSystemTimeImplSimple::setMillis(int64_t ms) {
    // Floor division, so that times before 1970 keep a non-negative remainder.
    int64_t sec = ms / 1000;
    // With ms = -1 the division gives sec 0 and rem -1, corrected to sec -1 and rem 999;
    // getMillis() then returns -1000 + 999 = -1.
    int64_t rem = ms % 1000;
    if (rem < 0) {
        rem += 1000;
        --sec;
    }
    // Cleared until the conversion succeeds. If it fails, the calendar fields still hold the
    // previous time and this flag stays 0.
    m_rec.calendarValid = 0;
    m_rec.seconds = sec;
    m_rec.micros = static_cast<int32_t>(rem * 1000);
    struct tm t;
    if (pv::toLocalTime(sec, &t)) {
        tmToRec(t, &m_rec);
        m_rec.calendarValid = 1;
    }
}

// A null other sorts before every time. Fractions of a second do not count, so two times within
// the same second are equal.
int GSystemTimeImplSimple::compare(const GRefPtr<ASystemTime>& other) {
    if (other.isNull())
        return 1;
    return compareRecs(m_rec, other->getRecord(), true);
}

int GSystemTimeImplSimple::compareDate(const GRefPtr<ASystemTime>& other) {
    if (other.isNull())
        return 1;
    return compareRecs(m_rec, other->getRecord(), false);
}

void GSystemTimeImplSimple::setField(Field field, int value) {
    struct tm t;
    recToTm(m_rec, &t);
    switch (field) {
    case Field::Sec: t.tm_sec = value; break;
    case Field::Min: t.tm_min = value; break;
    case Field::Hour: t.tm_hour = value; break;
    case Field::Day: t.tm_mday = value; break;
    case Field::Mon: t.tm_mon = value - 1; break;
    case Field::Year: t.tm_year = value - 1900; break;
    }
    m_rec.secondsValid = 0;
    if (t.tm_year == m_rec.tmYear && t.tm_mon == m_rec.tmMon && t.tm_mday == m_rec.tmMday &&
        t.tm_hour == m_rec.tmHour && t.tm_min == m_rec.tmMin && t.tm_sec == m_rec.tmSec)
        return;
    // The conversion works on a copy, since it may rewrite its argument and the failure branch
    // needs the fields as the caller set them.
    struct tm norm = t;
    int64_t sec = 0;
    if (pv::fromLocalTime(&norm, &sec) && sec >= 0) {
        tmToRec(norm, &m_rec);
        m_rec.seconds = sec;
        m_rec.micros = 0;
        m_rec.secondsValid = 1;
    } else {
        // Not representable (before 1970 or out of range): the changed
        // fields stay, the seconds keep their old value.
        tmToRec(t, &m_rec);
    }
}

int GSystemTimeImplSimple::getDay() { return m_rec.tmMday; }
void GSystemTimeImplSimple::setDay(int day) { setField(Field::Day, day); }
int GSystemTimeImplSimple::getHour() { return m_rec.tmHour; }
void GSystemTimeImplSimple::setHour(int hour) { setField(Field::Hour, hour); }
int GSystemTimeImplSimple::getMinute() { return m_rec.tmMin; }
void GSystemTimeImplSimple::setMinute(int minute) { setField(Field::Min, minute); }
int GSystemTimeImplSimple::getMonth() { return m_rec.tmMon + 1; }
void GSystemTimeImplSimple::setMonth(int month) { setField(Field::Mon, month); }
int GSystemTimeImplSimple::getSecond() { return m_rec.tmSec; }
void GSystemTimeImplSimple::setSecond(int second) { setField(Field::Sec, second); }
int GSystemTimeImplSimple::getYear() { return m_rec.tmYear + 1900; }
void GSystemTimeImplSimple::setYear(int year) { setField(Field::Year, year); }
int GSystemTimeImplSimple::getShortYear() { return getYear() % 100; }

// The short year is taken in this century: 24 gives 2024.
void GSystemTimeImplSimple::setShortYear(int year) {
    // The remainder takes the sign of year: -1 stays -1, which becomes 99 and so 2099, while 124
    // gives 24 and so 2024.
    int yy = year % 100;
    if (yy < 0)
        yy += 100;
    setField(Field::Year, 2000 + yy);
}

// For 5 March 2024, 14:07:09, kind 1 gives "0305140709", kind 2 "05032024" and kind 8
// "2024/03/05:14.07.09". An unknown kind gives an empty text.
string_new<char> GSystemTimeImplSimple::format(int kind) {
    const int y = getYear(), mo = getMonth(), d = getDay();
    const int h = getHour(), mi = getMinute(), s = getSecond();
    const int yy = getShortYear();
    switch (kind) {
    case 1: return string_new<char>::format("%02d%02d%02d%02d%02d", mo, d, h, mi, s);
    case 2: return string_new<char>::format("%02d%02d%04d", d, mo, y);
    case 3: return string_new<char>::format("%02d%02d%02d", d, mo, yy);
    case 4: return string_new<char>::format("%02d%02d%02d", yy, d, mo);
    case 5: return string_new<char>::format("%02d%02d", h, mi);
    case 6: return string_new<char>::format("%02d%02d%02d", h, mi, s);
    case 7: return string_new<char>::format("%04d%02d%02d%02d%02d%02d", y, mo, d, h, mi, s);
    case 8: return string_new<char>::format("%04d/%02d/%02d:%02d.%02d.%02d", y, mo, d, h, mi, s);
    default: return string_new<char>();
    }
}

bool GSystemTimeImplSimple::parse(int kind, const string_new<char>& text) {
    if (text.empty())
        return false;
    // Month, day, hour, minute and second, the layout format() writes for kind 1. The text has no
    // year, so the setters start from the record's own.
    if (kind == 1) {
        if (text.size() < 10)
            return false;
        setMonth(groupAt(text, 0, 2));
        setDay(groupAt(text, 2, 2));
        setHour(groupAt(text, 4, 2));
        setMinute(groupAt(text, 6, 2));
        setSecond(groupAt(text, 8, 2));
        return true;
    }
    if (kind == 2) {
        if (text.size() < 8)
            return false;
        setDay(groupAt(text, 0, 2));
        setMonth(groupAt(text, 2, 2));
        setYear(groupAt(text, 4, 4));
        return true;
    }
    return true;
}

}  // namespace sys
}  // namespace simple
}  // namespace impl
}  // namespace basalt
