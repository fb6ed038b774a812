#pragma once

#include <cstdint>

// Local date and time as the program keeps it: a count of days since
// 1899-12-30, the fraction being the time of day (an hour is 1/24).
constexpr int64_t MSecsPerDay = 86'400'000;
constexpr int64_t MSecsPerHour = MSecsPerDay / 24;

struct TDateTimeParts {
    int Year = 1899;
    int Month = 12;
    int Day = 30;
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
    int MSec = 0;
};

// Whole milliseconds since 1899-12-30 00:00.
int64_t EncodeMSecs(const TDateTimeParts& parts);
double MSecsToDateTime(int64_t msecs);
double EncodeDateTime(const TDateTimeParts& parts);
// Rounds to the nearest millisecond first, so 23:59:59.9996 is the next day.
TDateTimeParts DecodeDateTime(double days);
