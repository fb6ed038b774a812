#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A read-only ini file: "[section]" lines, then "key=value" lines. Section
// and key names match without regard to case; names and values are trimmed,
// and a value in matching quotes loses them. The file is read as UTF-8 when
// it is valid UTF-8, else as windows-1251; a missing file reads as empty.
// Only a regular file is read, and only its first MaxSize bytes (up to the
// last line end among them): anything else in its place reads as empty, and
// Problem() says why.
class TIniFile {
public:
    static constexpr size_t MaxSize = 1 << 20;

    enum class TProblem {
        None,       // read whole, or missing
        Unreadable, // could not be opened or read; Error() holds the errno
        NotRegular, // a folder, FIFO, device or socket: not read
        TooLarge,   // only the first MaxSize bytes were read
    };

    explicit TIniFile(const std::string& path);

    std::string ReadString(std::string_view section, std::string_view key, std::string_view fallback) const;
    // A value that is not a decimal 32-bit integer gives fallback.
    int32_t ReadInteger(std::string_view section, std::string_view key, int32_t fallback) const;

    TProblem Problem() const { return FProblem; }
    int Error() const { return FError; }

private:
    struct TSection {
        std::string Name;
        std::vector<std::pair<std::string, std::string>> Values;
    };

    std::string Load(const std::string& path);
    const std::string* Find(std::string_view section, std::string_view key) const;
    void Parse(std::string_view text);

    std::vector<TSection> FSections;
    TProblem FProblem = TProblem::None;
    int FError = 0;
};
