#include "mail/ExtStrings.h"

namespace {

std::string_view FieldName(std::string_view line)
{
    const size_t colon = line.find(':');
    return colon == std::string_view::npos ? std::string_view() : line.substr(0, colon);
}

} // namespace

int TExStringList::HeaderIndex(std::string_view Name) const
{
    if (!Sorted()) {
        for (int i = 0; i < Count(); ++i) {
            const std::string& line = (*this)[i];
            if (line.find(':') != std::string::npos && CompareText(FieldName(line), Name) == 0) return i;
        }
        return -1;
    }
    int low = 0;
    int high = Count() - 1;
    while (low <= high) {
        const int middle = low + (high - low) / 2;
        const int order = CompareText(FieldName((*this)[middle]), Name);
        if (order == 0) return middle;
        if (order < 0)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return -1;
}

void TExStringList::SetHeader(std::string_view Name, std::string_view Value)
{
    const int index = HeaderIndex(Name);
    if (Value.empty()) {
        if (index >= 0) Delete(index);
        return;
    }
    std::string line;
    line.append(Name).append(": ").append(Value);
    // A sorted list keeps its order: the line is taken out and added anew.
    if (Sorted()) {
        if (index >= 0) Delete(index);
        Add(std::move(line));
    } else if (index >= 0) {
        Put(index, std::move(line));
    } else {
        Add(std::move(line));
    }
}
