#pragma once

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

// The process's time zone, by which local times are read, set for as long as
// this object lives, and the one before it put back afterwards. Programs
// that the test starts meanwhile run in it too.
class TTestZone {
public:
    explicit TTestZone(const char* zone)
    {
        if (const char* old = std::getenv("TZ")) FOld = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TTestZone()
    {
        if (FOld) setenv("TZ", FOld->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    TTestZone(const TTestZone&) = delete;
    TTestZone& operator=(const TTestZone&) = delete;

private:
    std::optional<std::string> FOld;
};

// A moment given by its date and time of day in UTC.
inline std::chrono::sys_seconds Utc(int year, unsigned month, unsigned dayOfMonth, int h, int m, int s = 0)
{
    using namespace std::chrono;
    return sys_days{std::chrono::year{year} / month / dayOfMonth} + hours{h} + minutes{m} + seconds{s};
}
