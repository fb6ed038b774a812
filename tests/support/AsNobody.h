#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>

// File access as the ordinary user nobody for as long as it lives, where the
// test runs as root, whom no permission stops; a test run by an ordinary user
// already meets permissions as it is.
class TAsNobody {
public:
    static constexpr uid_t Uid = 65534;
    static constexpr gid_t Gid = 65534;

    TAsNobody()
    {
        if (geteuid() != 0) return;
        FWasRoot = true;
        if (setegid(Gid) != 0 || seteuid(Uid) != 0) std::abort();
    }
    ~TAsNobody()
    {
        if (FWasRoot && (seteuid(0) != 0 || setegid(0) != 0)) std::abort();
    }
    TAsNobody(const TAsNobody&) = delete;
    TAsNobody& operator=(const TAsNobody&) = delete;

private:
    bool FWasRoot = false;
};
