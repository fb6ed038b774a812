#pragma once

#include <string>
#include <string_view>

// The program keeps text in UTF-8; its journal and old options files are in
// the Windows Cyrillic code page (windows-1251).

// Appends text as windows-1251 to out. A character without a windows-1251
// form, and each byte of malformed UTF-8, becomes "?".
void AppendCp1251(std::string_view utf8, std::string& out);

std::string Cp1251ToUtf8(std::string_view cp1251);

bool IsValidUtf8(std::string_view text);
