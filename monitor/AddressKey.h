#pragma once

#include <cstdint>
#include <string>

// The 16-bit key under which other programs ask about a watched address: the
// third byte plus 256 times the fourth, so 65535 for a text that is no
// dotted IPv4 address (a host name, say).
uint32_t AddressKeyOf(const std::string& address);
