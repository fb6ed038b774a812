#include "monitor/QueryAdmission.h"

bool TQueryAdmission::Admit(std::string_view asker, TTime now)
{
    if (now - FSecond >= std::chrono::seconds(1)) {
        FSecond = now;
        FAdmitted = 0;
        FAskers.clear();
    }
    if (FAdmitted >= Total) return false;
    auto known = FAskers.find(asker);
    if (known == FAskers.end()) known = FAskers.emplace(asker, 0).first;
    if (known->second >= PerAsker) return false;
    ++known->second;
    ++FAdmitted;
    return true;
}
