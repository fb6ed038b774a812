#pragma once

#include "tests/support/RunProgram.h"

#include <string>
#include <vector>

// tethermon-report with these arguments, to its end.
inline TRun Report(std::vector<std::string> args)
{
    args.insert(args.begin(), REPORT_TOOL);
    return RunProgram(args);
}
