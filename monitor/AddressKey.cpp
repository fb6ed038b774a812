#include "monitor/QualityQuery.h"

#include "platform/Inet.h"

uint32_t AddressKeyOf(const std::string& address)
{
    const auto bytes = InetAddr(address);
    return bytes[2] + 256u * bytes[3];
}
