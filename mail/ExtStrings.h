#pragma once

#include "platform/Classes.h"

#include <string_view>

// A list of header lines "Name: value" with helpers for one field at a time.
class TExStringList : public TStringList {
public:
    // Index of the first line whose field name (its text before the first
    // ":") equals Name regardless of letter case; -1 when none does.
    int HeaderIndex(std::string_view Name) const;
    // Sets the line of field Name to "Name: Value", adding it when missing;
    // an empty Value removes the line.
    void SetHeader(std::string_view Name, std::string_view Value);
};
