#pragma once

#include "platform/DateTime.h"

#include <cstdint>

// Local wall-clock time on the program's date scale (DateTime.h): days since
// 1899-12-30. Setting the system clock moves it, forward or back.
class TClock {
public:
    virtual double Now() const = 0;

protected:
    ~TClock() = default;
};

class TSystemClock final : public TClock {
public:
    double Now() const override;
};

// A clock that moves only when told to, in whole milliseconds, so that an
// hour passes in a test without waiting.
class TTestClock final : public TClock {
public:
    explicit TTestClock(const TDateTimeParts& start = {2024, 3, 15, 10, 0, 0, 0}) { Set(start); }

    double Now() const override { return MSecsToDateTime(FMSecs); }
    void Set(const TDateTimeParts& parts) { FMSecs = EncodeMSecs(parts); }
    void AdvanceSeconds(int64_t seconds) { FMSecs += seconds * 1000; }
    void AdvanceMinutes(int64_t minutes) { FMSecs += minutes * 60'000; }

private:
    int64_t FMSecs = 0;
};
