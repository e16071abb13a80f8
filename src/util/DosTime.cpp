// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/DosTime.h"

#include "util/StringUtil.h"

#include <algorithm>
#include <ctime>

namespace qm {

namespace {

// The earliest value DOS can hold: year field 0 (1980), month 1, day 1, time 0.
constexpr uint32_t kDosEarliest = (1u << 5 | 1u) << 16; // 1980/01/01
// The latest value DOS can hold: year field 127 (2107), December 31, 23:59:58, since the seconds
// field 29 counts two-second steps.
constexpr uint32_t kDosLatest = ((127u << 9 | 12u << 5 | 31u) << 16) | (23u << 11 | 59u << 5 | 29u);

} // namespace

// Splits the value into its calendar fields and lets mktime read them as local time, so the result
// depends on the process's time zone. Out-of-range fields roll over: 0 gives tm_year 80, tm_mon -1
// and tm_mday 0, which is the day before December 1 of 1979.
int64_t DosDateTimeToUnix(uint32_t dosDateTime) {
    uint32_t date = dosDateTime >> 16;
    uint32_t time = dosDateTime & 0xffff;
    std::tm tm{};
    tm.tm_year = static_cast<int>(date >> 9) + 80;
    tm.tm_mon = static_cast<int>((date >> 5) & 0x0f) - 1;
    tm.tm_mday = static_cast<int>(date & 0x1f);
    tm.tm_hour = static_cast<int>(time >> 11);
    tm.tm_min = static_cast<int>((time >> 5) & 0x3f);
    // The field holds halved seconds, so 29 gives 58; odd seconds cannot be stored.
    tm.tm_sec = static_cast<int>(time & 0x1f) * 2;
    // -1 lets mktime find out whether summer time was in force on that date.
    tm.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&tm));
}

std::string FormatDosDate(uint32_t dosDateTime) {
    // Only the calendar fields matter, so the roll-over of out-of-range fields (0 gives
    // 1979/11/30) is done in UTC: no time-zone lookup per entry, no summer-time shifts.
    std::tm tm{};
    uint32_t date = dosDateTime >> 16, time = dosDateTime & 0xFFFF;
    tm.tm_year = static_cast<int>(date >> 9) + 80;
    tm.tm_mon = static_cast<int>((date >> 5) & 0x0F) - 1;
    tm.tm_mday = static_cast<int>(date & 0x1F);
    tm.tm_hour = static_cast<int>(time >> 11);
    tm.tm_min = static_cast<int>((time >> 5) & 0x3F);
    tm.tm_sec = static_cast<int>(time & 0x1F) * 2;
    // timegm normalises the fields without any zone, and gmtime_r reads the normalised fields back
    // unchanged.
    std::time_t t = timegm(&tm);
    gmtime_r(&t, &tm);
    return StrFormat("%04d/%02d/%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// Reads the time in local time and clamps it to what DOS can hold: before 1980, or when
// localtime_r fails, it gives kDosEarliest, and after 2107 it gives kDosLatest.
uint32_t UnixToDosDateTime(int64_t unixTime) {
    time_t t = static_cast<time_t>(unixTime);
    std::tm tm{};
    if (!::localtime_r(&t, &tm) || tm.tm_year < 80)
        return kDosEarliest;
    // tm_year counts from 1900, so 80 + 127 is 2107, the top of the year field.
    if (tm.tm_year > 80 + 127)
        return kDosLatest;
    uint32_t date = static_cast<uint32_t>(tm.tm_year - 80) << 9 |
                    static_cast<uint32_t>(tm.tm_mon + 1) << 5 | static_cast<uint32_t>(tm.tm_mday);
    uint32_t time = static_cast<uint32_t>(tm.tm_hour) << 11 |
                    static_cast<uint32_t>(tm.tm_min) << 5 |
                    static_cast<uint32_t>(std::min(tm.tm_sec, 59) / 2);
    return date << 16 | time;
}

} // namespace qm
