#include "platform/Inet.h"

#include <arpa/inet.h>

#include <cstring>

std::array<uint8_t, 4> InetAddr(const std::string& text)
{
    const in_addr_t address = inet_addr(text.c_str());
    std::array<uint8_t, 4> bytes;
    std::memcpy(bytes.data(), &address, bytes.size());
    return bytes;
}
