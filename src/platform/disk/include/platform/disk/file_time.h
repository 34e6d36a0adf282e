// File times: the time of the copy (the host's clock, or one fixed time for reproducible disks),
// and the date and time fields of a FAT directory entry.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

// The copy time becomes fixed from VALUE, the text of SOURCE_DATE_EPOCH: seconds since 1970,
// decimal digits only. Without a value (nullptr) the host's clock stays. False with a one-line
// reason when VALUE is no such number, or one past the year 9999.
bool set_fixed_copy_time(const char* value, std::string* error);
void clear_fixed_copy_time(); // tests
bool copy_time_is_fixed();
// The time of the copy: the fixed time, else now.
int64_t copy_time();

// An entry's time and date fields of SECONDS: local time, in UTC while the copy time is fixed,
// seconds in 2-second steps, a time before 1980 or after 2107 as the nearest end of those years.
void fat_time_fields(int64_t seconds, uint16_t* time, uint16_t* date);
// The time that an entry's fields give, read as fat_time_fields writes them; false when they hold
// no valid date.
bool fat_fields_time(uint16_t time, uint16_t date, int64_t* seconds);
