#pragma once

#include <cstddef>
#include <string>

// Writes, with the program's own journal writer, the journal of `days` days
// of one monitor: a statistics entry every hour, an outage every three days
// or so (statistics, loss, restoration), and a restart every week. A year
// makes about 9,000 entries. Returns the number of entries written.
size_t WriteYearJournal(const std::string& path, int days = 365);
