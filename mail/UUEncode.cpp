#include "UUEncode.h"

#include "Exceptions.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t LineBytes = 45;
// Whole lines per read of the source: just under 32 KiB.
constexpr size_t BlockBytes = LineBytes * 728;

constexpr char MimeAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

} // namespace

void TUUProcessor::SelectAlphabet()
{
    for (int v = 0; v < 64; ++v)
        FAlphabet[v] = Method == uuMime ? MimeAlphabet[v] : v == 0 ? '`' : static_cast<char>(32 + v);
    for (int v = 0; v < 4096; ++v) {
        FPairs[v][0] = FAlphabet[v >> 6];
        FPairs[v][1] = FAlphabet[v & 63];
    }
}

size_t TUUProcessor::EncodeLine(const unsigned char* in, size_t n, char* out) const
{
    char* p = out;
    if (Method == uuCode) *p++ = FAlphabet[n % 64];
    const unsigned char* end = in + n - n % 3;
    for (; in != end; in += 3, p += 4) {
        const uint32_t v = uint32_t{in[0]} << 16 | uint32_t{in[1]} << 8 | in[2];
        std::memcpy(p, FPairs[v >> 12], 2);
        std::memcpy(p + 2, FPairs[v & 0xFFF], 2);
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
        // The source is read a block of whole lines at a time; each line is
        // still cut from 45 bytes and written on its own.
        const int64_t size = SourceStream->Size();
        unsigned char block[BlockBytes];
        char line[64];
        while (SourceStream->Position() < size) {
            const size_t n = SourceStream->Read(block, sizeof block);
            // A source that ends before its size was reached ends the text too.
            if (n == 0) break;
            for (size_t at = 0; at < n; at += LineBytes) {
                const size_t length = EncodeLine(block + at, std::min(LineBytes, n - at), line);
                TargetStream->WriteText({line, length});
            }
        }
        if (Method == uuCode) TargetStream->WriteText("`\r\n");
    } catch (...) {
        close();
        throw;
    }
    close();
}
