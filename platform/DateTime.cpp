#include "platform/DateTime.h"

#include <cmath>

namespace {

// 1970-01-01 is day 25569 of the scale.
constexpr int64_t UnixEpochDay = 25569;

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, int m, int d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, TDateTimeParts& parts)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    parts.Day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    parts.Month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    parts.Year = static_cast<int>(yoe + era * 400 + (parts.Month <= 2));
}

int64_t FloorDiv(int64_t a, int64_t b)
{
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

} // namespace

int64_t EncodeMSecs(const TDateTimeParts& p)
{
    const int64_t day = DaysFromCivil(p.Year, p.Month, p.Day) + UnixEpochDay;
    const int64_t time = ((p.Hour * 60 + p.Minute) * 60 + p.Second) * 1000LL + p.MSec;
    return day * MSecsPerDay + time;
}

double MSecsToDateTime(int64_t msecs)
{
    return static_cast<double>(msecs) / MSecsPerDay;
}

double EncodeDateTime(const TDateTimeParts& parts)
{
    return MSecsToDateTime(EncodeMSecs(parts));
}

TDateTimeParts DecodeDateTime(double days)
{
    const int64_t msecs = std::llround(days * MSecsPerDay);
    const int64_t day = FloorDiv(msecs, MSecsPerDay);
    int64_t time = msecs - day * MSecsPerDay;
    TDateTimeParts parts;
    CivilFromDays(day - UnixEpochDay, parts);
    parts.MSec = static_cast<int>(time % 1000);
    time /= 1000;
    parts.Second = static_cast<int>(time % 60);
    time /= 60;
    parts.Minute = static_cast<int>(time % 60);
    parts.Hour = static_cast<int>(time / 60);
    return parts;
}
