// The time of the copy and the time fields of FAT entries.
#include "platform/disk/file_time.h"

#include <cerrno>
#include <time.h>

namespace {

// While this is set, the copy time is the stored second and both field conversions work in UTC;
// otherwise they use the clock and the local time zone.
bool fixed = false;
int64_t fixed_seconds = 0;

// 9999-12-31 23:59:59 UTC: every host and entry time can still be worked out from it.
constexpr int64_t LAST_FIXED_TIME = INT64_C(253402300799);

} // namespace

// A null value succeeds and leaves the setting as it was. A refused one does too, since nothing is
// stored until the whole string has passed.
bool set_fixed_copy_time(const char* value, std::string* error) {
    if (!value) return true;
    int64_t seconds = 0;
    const char* p = value;
    for (; *p >= '0' && *p <= '9'; ++p) {
        seconds = seconds * 10 + (*p - '0');
        // Checked after each digit, so a long string is refused before the next multiplication
        // could overflow.
        if (seconds > LAST_FIXED_TIME) {
            *error = "'" + std::string(value) + "': later than the year 9999";
            return false;
        }
    }
    // An empty string stops here as well, with p still at its start.
    if (p == value || *p != '\0') {
        *error = "'" + std::string(value) + "': expected seconds since 1970, digits only";
        return false;
    }
    fixed = true;
    fixed_seconds = seconds;
    return true;
}

void clear_fixed_copy_time() {
    fixed = false;
}

bool copy_time_is_fixed() {
    return fixed;
}

int64_t copy_time() {
    return fixed ? fixed_seconds : static_cast<int64_t>(std::time(nullptr));
}

void fat_time_fields(int64_t seconds, uint16_t* time, uint16_t* date) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    bool known = fixed ? ::gmtime_r(&t, &tm) != nullptr : ::localtime_r(&t, &tm) != nullptr;
    // A failed conversion gets a year just outside the range, so the clamps below settle it by the
    // sign of the seconds.
    int year = known ? tm.tm_year + 1900 : seconds < 0 ? 1979 : 2108;
    // A time outside the years that the entry can hold gives the nearest end of them.
    if (year < 1980) {
        *time = 0;
        *date = 1 << 5 | 1;
    } else if (year > 2107) {
        *time = 23 << 11 | 59 << 5 | 29;
        *date = 127 << 9 | 12 << 5 | 31;
    } else {
        *time = static_cast<uint16_t>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
        *date = static_cast<uint16_t>((year - 1980) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
    }
}

bool fat_fields_time(uint16_t time, uint16_t date, int64_t* seconds) {
    std::tm tm{};
    tm.tm_year = (date >> 9) + 80;
    tm.tm_mon = (date >> 5 & 15) - 1;
    tm.tm_mday = date & 31;
    tm.tm_hour = time >> 11;
    tm.tm_min = time >> 5 & 63;
    tm.tm_sec = (time & 31) * 2;
    // Fields can hold values that no clock shows: month 0 becomes -1, and a seconds field of 30
    // becomes 60. A day past its month's end, such as 31 April, passes and is normalised to 1 May.
    if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday == 0 || tm.tm_hour > 23 || tm.tm_min > 59 ||
        tm.tm_sec > 59)
        return false;
    // Lets mktime work out whether summer time applied on that date.
    tm.tm_isdst = -1;
    std::time_t t = fixed ? ::timegm(&tm) : std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1) && errno == EOVERFLOW) return false;
    *seconds = static_cast<int64_t>(t);
    return true;
}
