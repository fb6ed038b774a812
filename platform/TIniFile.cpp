#include "platform/TIniFile.h"

#include "platform/Classes.h"
#include "platform/Cp1251.h"
#include "platform/FileIO.h"

#include <charconv>

namespace {

std::string_view Trim(std::string_view s)
{
    constexpr std::string_view Blanks = " \t\r\f\v";
    const size_t first = s.find_first_not_of(Blanks);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(Blanks) - first + 1);
}

std::string_view Unquote(std::string_view s)
{
    if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front())
        return s.substr(1, s.size() - 2);
    return s;
}

bool SameName(std::string_view a, std::string_view b) { return CompareText(a, b) == 0; }

} // namespace

TIniFile::TIniFile(const std::string& path)
{
    const std::string bytes = Load(path);
    std::string_view text = bytes;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    if (IsValidUtf8(text))
        Parse(text);
    else
        Parse(Cp1251ToUtf8(text));
}

// A device such as /dev/zero never ends, and a file of a million lines is
// no options file: neither is read without bound.
std::string TIniFile::Load(const std::string& path)
{
    TFileBytes file = ReadRegularFile(path, MaxSize);
    switch (file.Problem) {
    case TFileBytes::TProblem::None:
    case TFileBytes::TProblem::Missing:
        break;
    case TFileBytes::TProblem::Unreadable:
        FProblem = TProblem::Unreadable;
        FError = file.Error;
        break;
    case TFileBytes::TProblem::NotRegular:
        FProblem = TProblem::NotRegular;
        break;
    case TFileBytes::TProblem::TooLarge: {
        FProblem = TProblem::TooLarge;
        // A line cut at the limit is not read as if it were whole.
        const size_t end = file.Bytes.rfind('\n');
        file.Bytes.resize(end == std::string::npos ? 0 : end + 1);
        break;
    }
    }
    return std::move(file.Bytes);
}

void TIniFile::Parse(std::string_view text)
{
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = Trim(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.starts_with('[')) {
            const std::string_view name = line.substr(1, line.find(']') - 1);
            FSections.push_back({std::string(Trim(name)), {}});
            continue;
        }
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos || FSections.empty()) continue;
        FSections.back().Values.emplace_back(Trim(line.substr(0, equals)),
                                             Unquote(Trim(line.substr(equals + 1))));
    }
}

const std::string* TIniFile::Find(std::string_view section, std::string_view key) const
{
    for (const TSection& s : FSections) {
        if (!SameName(s.Name, section)) continue;
        for (const auto& [name, value] : s.Values)
            if (SameName(name, key)) return &value;
    }
    return nullptr;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view fallback) const
{
    const std::string* value = Find(section, key);
    return std::string(value ? std::string_view(*value) : fallback);
}

int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key, int32_t fallback) const
{
    const std::string* value = Find(section, key);
    if (value == nullptr) return fallback;
    std::string_view digits = *value;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    int32_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc{} || end != digits.data() + digits.size() || digits.empty()) return fallback;
    return number;
}
