// journal_year FILE [DAYS]: writes a journal of DAYS days (default a year)
// for timing tethermon-report on it.
#include "bench/YearJournal.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fputs("usage: journal_year FILE [DAYS]\n", stderr);
        return 2;
    }
    const int days = argc == 3 ? std::atoi(argv[2]) : 365;
    std::printf("%zu entries\n", WriteYearJournal(argv[1], days));
    return 0;
}
