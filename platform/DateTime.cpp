#include "platform/DateTime.h"

#include <chrono>
#include <cmath>

namespace {

using namespace std::chrono;

// Day 0 of the scale.
constexpr sys_days ScaleStart = year{1899} / December / 30;

} // namespace

int64_t EncodeMSecs(const TDateTimeParts& p)
{
    const sys_days day = year{p.Year} / p.Month / p.Day;
    const auto time = hours{p.Hour} + minutes{p.Minute} + seconds{p.Second} + milliseconds{p.MSec};
    return duration_cast<milliseconds>(day - ScaleStart + time).count();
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
    const sys_time<milliseconds> moment = ScaleStart + milliseconds{std::llround(days * MSecsPerDay)};
    const sys_days day = floor<std::chrono::days>(moment);
    const year_month_day date{day};
    const hh_mm_ss time{moment - day};
    return {static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
            static_cast<int>(static_cast<unsigned>(date.day())), static_cast<int>(time.hours().count()),
            static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()),
            static_cast<int>(time.subseconds().count())};
}
