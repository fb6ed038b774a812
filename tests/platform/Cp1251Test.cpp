#include "platform/Cp1251.h"

#include <gtest/gtest.h>

namespace {

std::string ToCp1251(std::string_view utf8)
{
    std::string out;
    AppendCp1251(utf8, out);
    return out;
}

} // namespace

TEST(Cp1251, EveryByteSurvivesARoundTrip)
{
    for (int b = 0; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        const std::string utf8 = Cp1251ToUtf8(byte);
        EXPECT_TRUE(IsValidUtf8(utf8)) << b;
        EXPECT_EQ(ToCp1251(utf8), byte) << b;
    }
}

TEST(Cp1251, EncodesCyrillicAndTheUpperHalf)
{
    const struct {
        const char* utf8;
        const char* cp1251;
    } cases[] = {
        {"Шлюз", "\xD8\xEB\xFE\xE7"},
        {"АЯая", "\xC0\xDF\xE0\xFF"},
        {"Ёё№", "\xA8\xB8\xB9"},
        {"€—«»", "\x88\x97\xAB\xBB"},
        {"ҐґЇїІіЄє", "\xA5\xB4\xAF\xBF\xB2\xB3\xAA\xBA"},
        {"plain ASCII 1:2", "plain ASCII 1:2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToCp1251(c.utf8), c.cp1251) << c.utf8;
        EXPECT_EQ(Cp1251ToUtf8(c.cp1251), c.utf8) << c.utf8;
    }
}

TEST(Cp1251, WritesAQuestionMarkForWhatItCannotEncode)
{
    const struct {
        const char* utf8;
        const char* cp1251;
    } cases[] = {
        {"Łódź", "??d?"},            // Latin letters outside the code page
        {"网关 😀", "?? ?"},          // one mark per character, whatever its length
        {"a\x80z", "a?z"},            // stray continuation byte
        {"\xC0\xAF", "??"},           // overlong "/"
        {"\xED\xA0\x80", "???"},      // surrogate
        {"\xF4\x90\x80\x80", "????"}, // beyond U+10FFFF
        {"ok\xD0", "ok?"},            // cut off at the end
        {"\xD0\x41", "?A"},           // lead byte without its continuation
    };
    for (const auto& c : cases) EXPECT_EQ(ToCp1251(c.utf8), c.cp1251) << c.utf8;
}

TEST(Cp1251, ValidatesUtf8)
{
    EXPECT_TRUE(IsValidUtf8(""));
    EXPECT_TRUE(IsValidUtf8("Шлюз 网关 😀"));
    EXPECT_FALSE(IsValidUtf8("\xD8\xEB\xFE\xE7")); // windows-1251 text
    EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));
    EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));
    EXPECT_FALSE(IsValidUtf8("\xE2\x82"));
}
