#pragma once

#include <cstdint>

// How good the watched link is, as the last tick decided. The values are the
// ones the quality query answers and the metrics page shows.
enum class TLinkQuality : int32_t { NoLink = -1, Unknown = 0, Good = 1, Medium = 2, Bad = 3 };

constexpr int32_t WireValue(TLinkQuality quality) { return static_cast<int32_t>(quality); }
