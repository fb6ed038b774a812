#include "mail/UUEncode.h"

#include "platform/Exceptions.h"

#include <algorithm>
#include <bit>
#include <cstring>

// Pairs of characters are put together in registers in memory order.
static_assert(std::endian::native == std::endian::little);

namespace {

// Whole lines per read of the source: just under 32 KiB.
constexpr size_t BlockBytes = TUUProcessor::LineBytes * 728;
constexpr size_t LinesPerWrite = 64;

constexpr char MimeAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

} // namespace

void TUUProcessor::SelectAlphabet()
{
    for (int v = 0; v < 64; ++v)
        FAlphabet[v] = Method == uuMime ? MimeAlphabet[v] : v == 0 ? '`' : static_cast<char>(32 + v);
    // The pairs are stored in memory order, as they are written out.
    for (int v = 0; v < 4096; ++v) {
        const char pair[2] = {FAlphabet[v >> 6], FAlphabet[v & 63]};
        std::memcpy(&FPairs[v], pair, 2);
    }
}

size_t TUUProcessor::EncodeLine(const unsigned char* in, size_t n, char* out) const
{
    char* p = out;
    if (Method == uuCode) *p++ = FAlphabet[n % 64];
    // Six bytes at a time from one 64-bit load while eight can be read; the
    // caller's buffer has room behind the last line for that.
    const unsigned char* end6 = in + n - n % 6;
    for (; in != end6; in += 6, p += 8) {
        uint64_t v;
        std::memcpy(&v, in, 8);
        v = __builtin_bswap64(v);
        const uint64_t chars = uint64_t{FPairs[v >> 52]} | uint64_t{FPairs[(v >> 40) & 0xFFF]} << 16 |
                               uint64_t{FPairs[(v >> 28) & 0xFFF]} << 32 | uint64_t{FPairs[(v >> 16) & 0xFFF]} << 48;
        std::memcpy(p, &chars, 8);
    }
    const unsigned char* end = in + (n % 6) - n % 3;
    for (; in != end; in += 3, p += 4) {
        const uint32_t v = uint32_t{in[0]} << 16 | uint32_t{in[1]} << 8 | in[2];
        const uint32_t chars = uint32_t{FPairs[v >> 12]} | uint32_t{FPairs[v & 0xFFF]} << 16;
        std::memcpy(p, &chars, 4);
    }
    switch (n % 3) {
    case 1:
        *p++ = FAlphabet[in[0] >> 2];
        *p++ = FAlphabet[(in[0] << 4) & 48];
        if (Method == uuMime) {
            *p++ = '=';
            *p++ = '=';
        }
        break;
    case 2:
        *p++ = FAlphabet[in[0] >> 2];
        *p++ = FAlphabet[((in[0] << 4) & 48) | (in[1] >> 4)];
        *p++ = FAlphabet[(in[1] << 2) & 60];
        if (Method == uuMime) *p++ = '=';
        break;
    }
    *p++ = '\r';
    *p++ = '\n';
    return static_cast<size_t>(p - out);
}

size_t TUUProcessor::EncodeLines(const unsigned char* in, size_t n, char* out) const
{
    size_t length = 0;
    for (size_t at = 0; at < n; at += LineBytes) length += EncodeLine(in + at, std::min(LineBytes, n - at), out + length);
    return length;
}

void TUUProcessor::Encode()
{
    SourceStream->SetPosition(0);
    if (OnBeginEncode) OnBeginEncode(*this);
    const auto close = [this] {
        TargetStream->SetPosition(0);
        if (OnEndEncode) OnEndEncode(*this);
    };
    try {
        SelectAlphabet();
        // The source is read a block of whole lines at a time, and the lines
        // go to the target a batch at a time; every line is still cut from 45
        // bytes of its own. It is read to its end, not to its size: files
        // under /proc report none.
        unsigned char block[BlockBytes + 8] = {};
        char lines[LinesPerWrite * MaxLineChars];
        for (size_t n; (n = SourceStream->Read(block, BlockBytes)) > 0;) {
            size_t length = 0;
            for (size_t at = 0; at < n; at += LineBytes) {
                length += EncodeLine(block + at, std::min(LineBytes, n - at), lines + length);
                if (length > sizeof lines - MaxLineChars || at + LineBytes >= n) {
                    TargetStream->WriteText({lines, length});
                    length = 0;
                }
            }
        }
        if (Method == uuCode) TargetStream->WriteText("`\r\n");
    } catch (...) {
        close();
        throw;
    }
    close();
}
