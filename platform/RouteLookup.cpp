#include "platform/RouteLookup.h"

#include "platform/Process.h"

#include <libmnl/libmnl.h>
#include <linux/if.h>
#include <linux/if_link.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

using Steady = std::chrono::steady_clock;

// A request is a header, a fixed part and two small attributes.
constexpr size_t RequestSize = 256;

// What a data callback fills in: the answer, or why the reply is unusable.
template <class T>
struct TParse {
    T& Answer;
    int Family = AF_UNSPEC; // the route's own, for the size of its gateway
    bool Found = false;
};

// Runs libmnl over one datagram; 0, or an errno value.
int RunCallbacks(const void* data, size_t size, uint32_t seq, uint32_t portid, mnl_cb_t callback, void* parse,
                 const bool& found)
{
    errno = 0;
    if (mnl_cb_run(data, size, seq, portid, callback, parse) == MNL_CB_ERROR) return errno > 0 ? errno : EBADMSG;
    return found ? 0 : EBADMSG;
}

// libmnl stops quietly at an attribute that does not fit in its message; a
// reply whose attributes end before the message does is cut short or forged.
bool AttributesFit(const nlmsghdr* message, size_t offset)
{
    const char* tail = static_cast<const char*>(mnl_nlmsg_get_payload_tail(message));
    auto* attr = static_cast<const nlattr*>(mnl_nlmsg_get_payload_offset(message, offset));
    while (mnl_attr_ok(attr, static_cast<int>(tail - reinterpret_cast<const char*>(attr)))) attr = mnl_attr_next(attr);
    return tail - reinterpret_cast<const char*>(attr) < static_cast<ptrdiff_t>(sizeof(nlattr));
}

// The message holds its fixed part whole. Its length is aligned, as the
// kernel's always is: libmnl reads attributes up to the aligned length, which
// would otherwise lie past the end of what was received.
bool FixedPartFits(const nlmsghdr* message, size_t fixed)
{
    if (mnl_nlmsg_get_payload_len(message) >= fixed && message->nlmsg_len % MNL_ALIGNTO == 0) return true;
    errno = EBADMSG;
    return false;
}

// Reads the attributes after the fixed part with the callback; false when one is refused.
bool ParseAttributes(const nlmsghdr* message, size_t offset, mnl_attr_cb_t callback, void* data)
{
    if (mnl_attr_parse(message, static_cast<unsigned>(offset), callback, data) == MNL_CB_ERROR) return false;
    if (AttributesFit(message, offset)) return true;
    errno = EBADMSG;
    return false;
}

int RouteAttribute(const nlattr* attr, void* data)
{
    auto& parse = *static_cast<TParse<TRoute>*>(data);
    switch (mnl_attr_get_type(attr)) {
    case RTA_OIF:
        if (mnl_attr_validate(attr, MNL_TYPE_U32) < 0) break;
        parse.Answer.OutIndex = static_cast<int>(mnl_attr_get_u32(attr));
        return MNL_CB_OK;
    case RTA_GATEWAY:
        parse.Answer.Gateway =
            TIpAddress::FromBytes(parse.Family, mnl_attr_get_payload(attr), mnl_attr_get_payload_len(attr));
        if (!parse.Answer.Gateway) break;
        return MNL_CB_OK;
    case RTA_VIA: {
        rtvia via;
        const size_t size = mnl_attr_get_payload_len(attr);
        if (size < sizeof via) break;
        memcpy(&via, mnl_attr_get_payload(attr), sizeof via);
        const auto* bytes = static_cast<const char*>(mnl_attr_get_payload(attr)) + sizeof via;
        parse.Answer.Gateway = TIpAddress::FromBytes(via.rtvia_family, bytes, size - sizeof via);
        if (!parse.Answer.Gateway) break;
        return MNL_CB_OK;
    }
    default:
        return MNL_CB_OK;
    }
    errno = EBADMSG;
    return MNL_CB_ERROR;
}

int RouteMessage(const nlmsghdr* message, void* data)
{
    auto& parse = *static_cast<TParse<TRoute>*>(data);
    if (message->nlmsg_type != RTM_NEWROUTE) return MNL_CB_OK;
    if (!FixedPartFits(message, sizeof(rtmsg))) return MNL_CB_ERROR;
    rtmsg header;
    memcpy(&header, mnl_nlmsg_get_payload(message), sizeof header);
    parse.Answer = TRoute{};
    parse.Answer.Type = header.rtm_type;
    parse.Family = header.rtm_family;
    if (!ParseAttributes(message, sizeof header, RouteAttribute, data)) return MNL_CB_ERROR;
    parse.Found = true;
    return MNL_CB_STOP;
}

int LinkAttribute(const nlattr* attr, void* data)
{
    auto& link = static_cast<TParse<TLinkState>*>(data)->Answer;
    switch (mnl_attr_get_type(attr)) {
    case IFLA_IFNAME:
        if (mnl_attr_validate(attr, MNL_TYPE_NUL_STRING) < 0) break;
        link.Name = mnl_attr_get_str(attr);
        return MNL_CB_OK;
    case IFLA_OPERSTATE:
        if (mnl_attr_validate(attr, MNL_TYPE_U8) < 0) break;
        link.OperState = mnl_attr_get_u8(attr);
        return MNL_CB_OK;
    default:
        return MNL_CB_OK;
    }
    errno = EBADMSG;
    return MNL_CB_ERROR;
}

int LinkMessage(const nlmsghdr* message, void* data)
{
    auto& parse = *static_cast<TParse<TLinkState>*>(data);
    if (message->nlmsg_type != RTM_NEWLINK) return MNL_CB_OK;
    if (!FixedPartFits(message, sizeof(ifinfomsg))) return MNL_CB_ERROR;
    ifinfomsg header;
    memcpy(&header, mnl_nlmsg_get_payload(message), sizeof header);
    parse.Answer = TLinkState{};
    parse.Answer.Flags = header.ifi_flags;
    parse.Answer.OperState = IF_OPER_UNKNOWN;
    if (!ParseAttributes(message, sizeof header, LinkAttribute, data)) return MNL_CB_ERROR;
    parse.Found = true;
    return MNL_CB_STOP;
}

} // namespace

bool TRoute::Rejects() const
{
    return Type == RTN_BLACKHOLE || Type == RTN_UNREACHABLE || Type == RTN_PROHIBIT || Type == RTN_THROW;
}

bool TLinkState::CarriesTraffic() const
{
    constexpr unsigned working = IFF_UP | IFF_RUNNING | IFF_LOWER_UP;
    return (Flags & working) == working && OperState != IF_OPER_DOWN && OperState != IF_OPER_LOWERLAYERDOWN &&
           OperState != IF_OPER_NOTPRESENT;
}

TRouteLookup::TRouteLookup()
{
    FSocket = mnl_socket_open2(NETLINK_ROUTE, SOCK_CLOEXEC);
    if (FSocket == nullptr || mnl_socket_bind(FSocket, 0, MNL_SOCKET_AUTOPID) < 0) {
        FOpenError = errno;
        return;
    }
    FPortId = mnl_socket_get_portid(FSocket);
}

TRouteLookup::~TRouteLookup()
{
    if (FSocket != nullptr) mnl_socket_close(FSocket);
}

bool TRouteLookup::NoRoute(int error)
{
    return error == ENETUNREACH || error == EHOSTUNREACH || error == EACCES || error == EINVAL || error == EAGAIN;
}

int TRouteLookup::Route(const TIpAddress& to, TRoute& route)
{
    if (to.Size() == 0) return EAFNOSUPPORT;
    alignas(nlmsghdr) char request[RequestSize];
    nlmsghdr* message = mnl_nlmsg_put_header(request);
    message->nlmsg_type = RTM_GETROUTE;
    message->nlmsg_flags = NLM_F_REQUEST;
    auto* header = static_cast<rtmsg*>(mnl_nlmsg_put_extra_header(message, sizeof(rtmsg)));
    header->rtm_family = static_cast<uint8_t>(to.Family);
    header->rtm_dst_len = static_cast<uint8_t>(to.Size() * 8);
    mnl_attr_put(message, RTA_DST, to.Size(), to.Bytes.data());
    // A scoped address is reached through its own interface alone.
    if (to.ScopeId != 0) mnl_attr_put_u32(message, RTA_OIF, to.ScopeId);
    return Exchange(request, message->nlmsg_len, ParseRouteReply, route);
}

int TRouteLookup::Link(int index, TLinkState& link)
{
    alignas(nlmsghdr) char request[RequestSize];
    nlmsghdr* message = mnl_nlmsg_put_header(request);
    message->nlmsg_type = RTM_GETLINK;
    message->nlmsg_flags = NLM_F_REQUEST;
    auto* header = static_cast<ifinfomsg*>(mnl_nlmsg_put_extra_header(message, sizeof(ifinfomsg)));
    header->ifi_family = AF_UNSPEC;
    header->ifi_index = index;
    return Exchange(request, message->nlmsg_len, ParseLinkReply, link);
}

template <class T>
int TRouteLookup::Exchange(const void* request, size_t size, int (*parse)(const void*, size_t, uint32_t, uint32_t, T&),
                           T& answer)
{
    if (FSocket == nullptr || FOpenError != 0) return FOpenError != 0 ? FOpenError : EBADF;
    auto* message = static_cast<nlmsghdr*>(const_cast<void*>(request));
    message->nlmsg_seq = ++FSeq;
    if (mnl_socket_sendto(FSocket, request, size) < 0) return errno;
    const int fd = mnl_socket_get_fd(FSocket);
    const Steady::time_point deadline = Steady::now() + std::chrono::milliseconds(ReplyTimeoutMs);
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Steady::now()).count();
        pollfd wait{fd, POLLIN, 0};
        const int ready = poll(&wait, 1, PollTimeOut(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return errno;
        if (ready == 0) return ETIMEDOUT;
        // The datagram's whole size first: an interface's state may outgrow any fixed buffer.
        const ssize_t whole = recv(fd, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
        if (whole < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (whole < 0) return errno;
        FBuffer.resize(std::max<size_t>(static_cast<size_t>(whole), 1));
        const ssize_t got = recv(fd, FBuffer.data(), FBuffer.size(), MSG_DONTWAIT);
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (got < 0) return errno;
        const int error = parse(FBuffer.data(), static_cast<size_t>(got), FSeq, FPortId, answer);
        // A late reply to an earlier request, or a message that is not ours, is passed over.
        if (error != ESRCH && error != EPROTO) return error;
    }
}

int TRouteLookup::ParseRouteReply(const void* data, size_t size, uint32_t seq, uint32_t portid, TRoute& route)
{
    TParse<TRoute> parse{route};
    return RunCallbacks(data, size, seq, portid, RouteMessage, &parse, parse.Found);
}

int TRouteLookup::ParseLinkReply(const void* data, size_t size, uint32_t seq, uint32_t portid, TLinkState& link)
{
    TParse<TLinkState> parse{link};
    return RunCallbacks(data, size, seq, portid, LinkMessage, &parse, parse.Found);
}
