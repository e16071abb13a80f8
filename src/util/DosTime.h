#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// DOS dates and times: one 32-bit value, the date in the high 16 bits (bits 9-15 year minus
// 1980, 5-8 month, 0-4 day) and the time in the low 16 bits (bits 11-15 hour, 5-10 minute,
// 0-4 seconds divided by two), always meant as local time.
#include <cstdint>
#include <string>

namespace qm {

// Converts between DOS date/time (local time) and time_t. Out-of-range fields roll over
// in the ordinary calendar way, so 0 becomes 1979/11/30 00:00:00.
int64_t DosDateTimeToUnix(uint32_t dosDateTime);
uint32_t UnixToDosDateTime(int64_t unixTime);

// "%Y/%m/%d %H:%M:%S" of a DOS date and time's calendar fields, as the DAT file and the file
// list show it; out-of-range fields roll over.
std::string FormatDosDate(uint32_t dosDateTime);

} // namespace qm
