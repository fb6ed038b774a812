#include "mail/InputFile.h"

#include "platform/Exceptions.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

std::string TooLargeText(const std::string& what, int64_t limit)
{
    return what + " is larger than " + std::to_string(limit) + " bytes";
}

TInputFile::TInputFile(const std::string& FileName, int64_t Limit)
    : FFd(open(FileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)), FName(FileName), FLimit(Limit)
{
    if (FFd < 0) throw EStreamError("Cannot open file \"" + FileName + "\". " + std::strerror(errno));
    Open();
}

TInputFile::TInputFile(int Handle, std::string Name, int64_t Limit)
    : FFd(Handle), FName(std::move(Name)), FLimit(Limit)
{
    if (FFd < 0) throw EStreamError("Cannot open file \"" + FName + "\". " + std::strerror(errno));
    Open();
}

void TInputFile::Open()
{
    if (fstat(FFd, &FOpened) == 0) return;
    const int error = errno;
    close(FFd);
    throw EStreamError("Cannot open file \"" + FName + "\". " + std::strerror(error));
}

TInputFile::~TInputFile()
{
    close(FFd);
}

void TInputFile::Changed() const
{
    throw EStreamError("The file \"" + FName + "\" changed while it was read");
}

void TInputFile::CheckUnchanged() const
{
    struct stat now;
    if (fstat(FFd, &now) != 0) throw EStreamError(std::string("Stream read error: ") + std::strerror(errno));
    if (now.st_size != FOpened.st_size || now.st_mtim.tv_sec != FOpened.st_mtim.tv_sec ||
        now.st_mtim.tv_nsec != FOpened.st_mtim.tv_nsec)
        Changed();
}

size_t TInputFile::Read(void* Buffer, size_t Count)
{
    size_t total = 0;
    while (total < Count) {
        const ssize_t n = read(FFd, static_cast<char*>(Buffer) + total, Count - total);
        if (n < 0 && errno == EINTR) continue;
        // Opened without blocking: a stream with nothing yet waits here for its writer.
        if (n < 0 && errno == EAGAIN) {
            pollfd p{FFd, POLLIN, 0};
            poll(&p, 1, -1);
            continue;
        }
        if (n < 0) throw EStreamError("Cannot read \"" + FName + "\". " + std::strerror(errno));
        if (n == 0) {
            if (Regular()) CheckUnchanged();
            break;
        }
        total += static_cast<size_t>(n);
        FPosition += n;
        // A size of 0 (files under /proc) promises nothing; any other is an upper bound.
        if (Regular() && FOpened.st_size > 0 && FPosition > FOpened.st_size) Changed();
        if (FLimit > 0 && FPosition > FLimit) throw EStreamError(TooLargeText("The file \"" + FName + "\"", FLimit));
    }
    return total;
}

int64_t TInputFile::Seek(int64_t Offset, uint16_t Origin)
{
    // A stream can only be asked where it is.
    if (!Regular()) {
        if ((Origin == soCurrent && Offset == 0) || (Origin == soBeginning && Offset == FPosition)) return FPosition;
        throw EStreamError(std::string("Seek error: ") + std::strerror(ESPIPE));
    }
    const int whence = Origin == soCurrent ? SEEK_CUR : Origin == soEnd ? SEEK_END : SEEK_SET;
    const off_t position = lseek(FFd, Offset, whence);
    if (position < 0) throw EStreamError(std::string("Seek error: ") + std::strerror(errno));
    FPosition = position;
    return position;
}
