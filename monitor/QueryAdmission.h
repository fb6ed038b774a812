#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

// Which channel-quality queries are answered when they come faster than any
// honest asker sends them. Within each second every asker (by its bus name)
// is answered PerAsker times at most, and all askers together Total times;
// queries beyond that go unanswered. An asker that polls once a second, or
// asks a few monitors at once, never meets the limit, while a flood costs one
// lookup per query and the answers it gets stay few. An asker is kept only
// when it is answered, so no more than Total are kept, however many new
// connections a flood comes from.
class TQueryAdmission {
public:
    using TTime = std::chrono::steady_clock::time_point;

    static constexpr int PerAsker = 10;
    static constexpr int Total = 1000;

    bool Admit(std::string_view asker, TTime now);

private:
    struct THash : std::hash<std::string_view> {
        using is_transparent = void;
    };

    TTime FSecond{};
    int FAdmitted = 0;
    std::unordered_map<std::string, int, THash, std::equal_to<>> FAskers;
};
