#pragma once

#include "platform/Classes.h"

#include <sys/stat.h>

#include <cstdint>
#include <string>

// A file read to its end, not to the size the system reports (files under
// /proc report 0). A regular file that changes while it is read fails the
// read rather than give a mix of two versions; so does one that goes past
// Limit bytes. Anything else (a pipe, a device) is read as a stream.
class TInputFile : public TStream {
public:
    // Opens without blocking, so that a FIFO without a writer cannot hold the
    // open up; fails with EStreamError 'Cannot open file "name". <system text>'.
    // Limit 0: no limit.
    TInputFile(const std::string& FileName, int64_t Limit);
    // Takes over an open descriptor (standard input), read as Name.
    TInputFile(int Handle, std::string Name, int64_t Limit);
    ~TInputFile() override;
    TInputFile(const TInputFile&) = delete;
    TInputFile& operator=(const TInputFile&) = delete;

    bool Regular() const { return S_ISREG(FOpened.st_mode); }

    // Fills Buffer unless the end comes first; at the end checks that a
    // regular file is still what was opened.
    size_t Read(void* Buffer, size_t Count) override;
    size_t Write(const void*, size_t) override { return 0; }
    int64_t Seek(int64_t Offset, uint16_t Origin) override;
    // The size reported when the file was opened.
    int64_t Size() override { return FOpened.st_size; }

private:
    void Open();
    [[noreturn]] void Changed() const;
    void CheckUnchanged() const;

    int FFd = -1;
    std::string FName;
    int64_t FLimit = 0;
    int64_t FPosition = 0;
    struct stat FOpened{};
};

// The text of a failure for a file larger than limit.
std::string TooLargeText(const std::string& what, int64_t limit);
