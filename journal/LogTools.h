#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

// The journal's file work: append lines of text to one file that is open only
// while an entry is written. Text comes in UTF-8 and goes to the file as
// windows-1251 with CR LF line ends. No operation reports an error: an entry
// that cannot be written is lost, and the next one tries again from the start.

// One value for a format: %s and %d each take the next value and write it in
// its own form, a number in decimal with a minus sign when negative, a text
// with each control character (C0, DEL, C1) as "?", so that a value never
// breaks a line of its own accord.
class TLogArg {
public:
    TLogArg(std::string_view text) : FText(text) {}
    TLogArg(const char* text) : FText(text) {}
    TLogArg(const std::string& text) : FText(text) {}
    template <std::integral T>
    TLogArg(T number) : FNumber(number), FIsNumber(true) {}

    void AppendTo(std::string& out) const;

private:
    std::string_view FText;
    int64_t FNumber = 0;
    bool FIsNumber = false;
};

// One journal file. Its name is fixed when it is made, so a second file can
// never be asked of an open one. The buffers stay between entries, so that
// writing an entry allocates nothing once they have grown to its size.
class TLogFile {
public:
    explicit TLogFile(std::string fileName) : FFileName(std::move(fileName)) {}
    ~TLogFile();
    TLogFile(const TLogFile&) = delete;
    TLogFile& operator=(const TLogFile&) = delete;

    // Opens the journal (creating it when missing, emptying it first when
    // fresh) and writes text as its first line; a journal already open is left
    // as it is and nothing is written. Returns whether it is open afterwards.
    // Only a regular file is a journal: a FIFO, a device or a folder in its
    // place is never opened for long nor written. Every write lands at the
    // file's end, after whatever any other writer put there.
    bool OpenLog(std::string_view text, bool fresh);
    bool OpenLogFmt(std::string_view format, std::initializer_list<TLogArg> args, bool fresh);
    // Writes text and CR LF to the open journal; does nothing when it is not open.
    void WriteLog(std::string_view text);
    // Writes text as the last line and closes the journal.
    void CloseLog(std::string_view text);

    // The open journal's descriptor, or -1 while it is closed.
    int LogStream() const { return FLogStream; }
    const std::string& FileName() const { return FFileName; }

private:
    const std::string FFileName;
    int FLogStream = -1;
    std::string FFormatBuffer;
    std::string FLineBuffer;
};
