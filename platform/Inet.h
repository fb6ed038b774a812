#pragma once

#include <array>
#include <cstdint>
#include <string>

// The sockets library's dotted IPv4 conversion (one to four parts, decimal,
// octal or hex): the address's bytes in network order, all ones for a text
// it rejects.
std::array<uint8_t, 4> InetAddr(const std::string& text);
