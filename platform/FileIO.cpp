#include "platform/FileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

// O_NONBLOCK: opening a FIFO must not wait for a writer; it is then seen for
// what it is and not read.
TFileBytes ReadRegularFile(const std::string& path, size_t maxSize)
{
    TFileBytes file;
    const auto unreadable = [&file] {
        file.Problem = TFileBytes::TProblem::Unreadable;
        file.Error = errno;
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT)
            file.Problem = TFileBytes::TProblem::Missing;
        else
            unreadable();
        return file;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        unreadable();
    } else if (!S_ISREG(status.st_mode)) {
        file.Problem = TFileBytes::TProblem::NotRegular;
    } else {
        // One byte more than is kept tells a file of exactly maxSize from a
        // larger one. The room grows with what comes, from the size the file
        // says it has (files under /proc say 0).
        const size_t limit = maxSize + 1;
        std::string& bytes = file.Bytes;
        bytes.resize(std::min(limit, std::max<size_t>(static_cast<size_t>(status.st_size) + 1, 4096)));
        size_t size = 0;
        for (;;) {
            if (size == bytes.size()) {
                if (size == limit) break;
                bytes.resize(std::min(limit, size * 2));
            }
            const ssize_t n = ::read(fd, bytes.data() + size, bytes.size() - size);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) unreadable();
            if (n <= 0) break;
            size += static_cast<size_t>(n);
        }
        bytes.resize(file.Problem == TFileBytes::TProblem::Unreadable ? 0 : size);
        if (size > maxSize) {
            file.Problem = TFileBytes::TProblem::TooLarge;
            bytes.resize(maxSize);
        }
    }
    ::close(fd);
    return file;
}

bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}
