#pragma once

#include "platform/Cp1251.h"

#include <string>
#include <vector>

// Journal lines written in UTF-8, as the journal's bytes: windows-1251,
// each line ended by end.
inline std::string Cp1251Lines(const std::vector<std::string>& lines, const char* end = "\r\n")
{
    std::string bytes;
    for (const std::string& line : lines) {
        AppendCp1251(line, bytes);
        bytes += end;
    }
    return bytes;
}
