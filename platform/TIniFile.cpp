#include "platform/TIniFile.h"

#include "platform/Classes.h"
#include "platform/Cp1251.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

// O_NONBLOCK: a FIFO in the file's place must not hold the reader until a
// writer comes. A device such as /dev/zero never ends, and a file of a
// million lines is no options file: neither is read without bound.
std::string TIniFile::Load(const std::string& path)
{
    const auto unreadable = [this] {
        FProblem = TProblem::Unreadable;
        FError = errno;
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        if (errno != ENOENT) unreadable();
        return {};
    }
    struct stat status {};
    std::string bytes;
    if (::fstat(fd, &status) != 0) {
        unreadable();
    } else if (!S_ISREG(status.st_mode)) {
        FProblem = TProblem::NotRegular;
    } else {
        // One byte more than is kept tells a file of exactly MaxSize from a larger one.
        bytes.resize(MaxSize + 1);
        size_t size = 0;
        while (size < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + size, bytes.size() - size);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) unreadable();
            if (n <= 0) break;
            size += static_cast<size_t>(n);
        }
        bytes.resize(FProblem == TProblem::Unreadable ? 0 : size);
        if (size > MaxSize) {
            FProblem = TProblem::TooLarge;
            // A line cut at the limit is not read as if it were whole.
            const size_t end = bytes.rfind('\n', MaxSize - 1);
            bytes.resize(end == std::string::npos ? 0 : end + 1);
        }
    }
    ::close(fd);
    return bytes;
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
