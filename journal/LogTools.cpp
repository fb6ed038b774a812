#include "journal/LogTools.h"

#include "platform/Cp1251.h"
#include "platform/FileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>

namespace {

// A control character in a value (a CR, say, from a name in an options
// file) would let the value forge what looks like an entry of its own.
void AppendShown(std::string_view text, std::string& out)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const bool c1 = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (c < 0x20 || c == 0x7F || c1) {
            out += '?';
            if (c1) ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
}

} // namespace

void TLogArg::AppendTo(std::string& out) const
{
    if (!FIsNumber) {
        AppendShown(FText, out);
        return;
    }
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, FNumber).ptr;
    out.append(digits, end);
}

TLogFile::~TLogFile()
{
    if (FLogStream >= 0) ::close(FLogStream);
}

bool TLogFile::OpenLog(std::string_view text, bool fresh)
{
    if (FLogStream >= 0) return true;
    // O_APPEND: each write goes to the end as the file then stands, so bytes
    // that another program appended meanwhile are never overwritten.
    // O_NONBLOCK: a FIFO in the journal's place must not hold the program
    // until a reader comes; only a regular file is a journal.
    const int fd = ::open(FFileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) return false;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return false;
    }
    // A journal that cannot be emptied keeps its old entries.
    if (fresh) {
        [[maybe_unused]] const int emptied = ::ftruncate(fd, 0);
    }
    FLogStream = fd;
    WriteLog(text);
    return true;
}

bool TLogFile::OpenLogFmt(std::string_view format, std::initializer_list<TLogArg> args, bool fresh)
{
    FFormatBuffer.clear();
    auto next = args.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        const char conversion = c == '%' && i + 1 < format.size() ? format[i + 1] : '\0';
        if (conversion == 's' || conversion == 'd') {
            if (next != args.end()) (next++)->AppendTo(FFormatBuffer);
            ++i;
        } else if (conversion == '%') {
            FFormatBuffer += '%';
            ++i;
        } else {
            FFormatBuffer += c;
        }
    }
    return OpenLog(FFormatBuffer, fresh);
}

void TLogFile::WriteLog(std::string_view text)
{
    if (FLogStream < 0) return;
    FLineBuffer.clear();
    AppendCp1251(text, FLineBuffer);
    FLineBuffer += "\r\n";
    WriteAll(FLogStream, FLineBuffer);
}

void TLogFile::CloseLog(std::string_view text)
{
    if (FLogStream < 0) return;
    WriteLog(text);
    ::close(FLogStream);
    FLogStream = -1;
}
