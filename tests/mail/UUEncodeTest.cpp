#include "mail/BufferStream.h"
#include "mail/UUEncode.h"
#include "platform/Exceptions.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <random>

namespace {

std::string Encode(const std::string& data, UUMethods method)
{
    TMemoryStream source, target;
    source.WriteText(data);
    TUUProcessor encoder;
    encoder.Method = method;
    encoder.SourceStream = &source;
    encoder.TargetStream = &target;
    encoder.Encode();
    EXPECT_EQ(target.Position(), 0);
    return std::string(target.View());
}

// RFC 2045 base64, one bit at a time, cut into lines of 60 characters.
std::string ReferenceBase64(const std::string& data)
{
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string flat;
    for (size_t bit = 0; bit < data.size() * 8; bit += 6) {
        int v = 0;
        for (size_t b = bit; b < bit + 6; ++b) {
            const int set = b < data.size() * 8 ? (static_cast<unsigned char>(data[b / 8]) >> (7 - b % 8)) & 1 : 0;
            v = v << 1 | set;
        }
        flat += alphabet[v];
    }
    while (flat.size() % 4 != 0) flat += '=';
    std::string lines;
    for (size_t at = 0; at < flat.size(); at += 60) lines += flat.substr(at, 60) + "\r\n";
    return lines;
}

} // namespace

TEST(UUEncode, Base64EqualsTheReferenceOnEverySizeAroundTheBlocks)
{
    std::mt19937 random(7);
    std::vector<size_t> sizes;
    for (size_t n = 0; n <= 200; ++n) sizes.push_back(n);
    for (size_t n : {32759u, 32760u, 32761u, 65520u, 65521u, 98280u}) sizes.push_back(n);
    for (int i = 0; i < 20; ++i) sizes.push_back(random() % 300000);
    for (size_t size : sizes)
        ASSERT_EQ(Encode(RandomBytes(size, size), uuMime), ReferenceBase64(RandomBytes(size, size))) << size;
}

TEST(UUEncode, EveryByteValueFromEveryOffset)
{
    std::string all;
    for (int v = 0; v < 256; ++v) all += static_cast<char>(v);
    for (size_t offset = 0; offset < 3; ++offset) {
        const std::string data = std::string(offset, 'x') + all + all;
        EXPECT_EQ(Encode(data, uuMime), ReferenceBase64(data)) << offset;
    }
}

TEST(UUEncode, LineShapes)
{
    struct TCase {
        std::string data;
        UUMethods method;
        std::string text;
    };
    const std::string m45(45, 'm');
    const TCase cases[] = {
        {"", uuMime, ""},
        {"", uuCode, "`\r\n"},
        {"abc", uuCode, "#86)C\r\n`\r\n"},
        {"a", uuCode, "!80\r\n`\r\n"},
        {"ab", uuCode, "\"86(\r\n`\r\n"},
        {std::string(3, '\0'), uuCode, "#````\r\n`\r\n"},
        {"abc", uuMime, "YWJj\r\n"},
        {"ab", uuMime, "YWI=\r\n"},
    };
    for (const TCase& c : cases) EXPECT_EQ(Encode(c.data, c.method), c.text) << c.data;

    const std::string full = Encode(m45, uuMime);
    EXPECT_EQ(full.size(), 62u);
    EXPECT_EQ(full.find('='), std::string::npos);
    const std::string more = Encode(m45 + "m", uuMime);
    EXPECT_EQ(more.substr(62), "bQ==\r\n");

    // 59 bytes: a full line and one of 14 bytes whose length character is ".".
    const std::string uu = Encode(RandomBytes(59, 3), uuCode);
    EXPECT_EQ(uu[0], 'M');
    EXPECT_EQ(uu.find("\r\n"), 61u);
    EXPECT_EQ(uu.substr(63, 1), ".");
    EXPECT_EQ(uu.size(), 63u + 20 + 2 + 3);
    for (char c : uu) EXPECT_TRUE(c == '\r' || c == '\n' || (c > ' ' && c <= '`')) << int(c);
}

TEST(UUEncode, WritesThroughABufferedStreamAndRaisesItsEvents)
{
    const std::string data = RandomBytes(100000, 11);
    TMemoryStream source, base;
    source.WriteText(data);
    std::vector<std::string> events;
    {
        TS_BufferStream target(base);
        TUUProcessor encoder;
        encoder.SourceStream = &source;
        encoder.TargetStream = &target;
        encoder.OnBeginEncode = [&](TObject&) { events.push_back("begin"); };
        encoder.OnEndEncode = [&](TObject&) { events.push_back("end " + std::to_string(base.Size())); };
        encoder.Encode();
    }
    // Positioning the target at 0 wrote out its pending bytes before the end event.
    const std::string expected = ReferenceBase64(data);
    EXPECT_EQ(events, (std::vector<std::string>{"begin", "end " + std::to_string(expected.size())}));
    EXPECT_EQ(base.View(), expected);
}

TEST(UUEncode, EndEventAlsoFollowsAFailure)
{
    class TBrokenStream : public TMemoryStream {
    public:
        size_t Write(const void*, size_t) override { throw EStreamError("disk full"); }
    };
    TMemoryStream source;
    source.WriteText("some bytes");
    TBrokenStream target;
    TUUProcessor encoder;
    encoder.SourceStream = &source;
    encoder.TargetStream = &target;
    int ends = 0;
    encoder.OnEndEncode = [&](TObject&) { ++ends; };
    EXPECT_THROW(encoder.Encode(), EStreamError);
    EXPECT_EQ(ends, 1);
}
