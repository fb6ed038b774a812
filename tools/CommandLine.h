#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

// The command-line tools' usage errors: the text goes to standard error with
// the usage, and the tool exits with status 2.
struct TUsageError {
    std::string Text;
};

// A decimal number from low to high, digits only, else a usage error naming the option.
inline int64_t ParseNumber(std::string_view option, std::string_view text, int64_t low, int64_t high)
{
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() ||
        value < static_cast<uint64_t>(low) || value > static_cast<uint64_t>(high))
        throw TUsageError{std::string(option) + " takes a number from " + std::to_string(low) + " to " +
                          std::to_string(high)};
    return static_cast<int64_t>(value);
}
