#pragma once

#include "platform/Classes.h"

#include <cstddef>
#include <cstdint>

enum UUMethods : uint8_t { uuMime, uuCode };

// Encodes a stream as text lines of 45 source bytes each: base64 (uuMime) or
// uuencode (uuCode, a length character first and a grave-accent line last).
class TUUProcessor : public TObject {
public:
    UUMethods Method = uuMime;
    TStream* SourceStream = nullptr;  // read from its start until a read gives nothing; not owned
    TStream* TargetStream = nullptr;  // receives the lines; not owned

    TNotifyEvent OnBeginEncode;
    TNotifyEvent OnEndEncode;  // whatever the outcome of Encode
    TNotifyEvent OnBeginDecode;
    TNotifyEvent OnEndDecode;

    // Source bytes a line, and the longest line made, line end included.
    static constexpr size_t LineBytes = 45;
    static constexpr size_t MaxLineChars = 63;

    // Leaves TargetStream positioned at 0.
    void Encode();
    // Loads the alphabet of Method; Encode calls it itself.
    void SelectAlphabet();
    // Encodes n bytes as lines of 45 (the last one shorter), each followed by
    // CR LF, into out; returns the characters written. The alphabet must be
    // selected; in must be readable 8 bytes past n (the encoder loads 8 at a
    // time), and out must hold 63 characters for every line.
    size_t EncodeLines(const unsigned char* in, size_t n, char* out) const;

private:
    size_t EncodeLine(const unsigned char* in, size_t n, char* out) const;

    char FAlphabet[64] = {};
    // The two characters of every 12-bit value, so that each three bytes take two look-ups.
    uint16_t FPairs[4096] = {};
};
