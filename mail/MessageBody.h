#pragma once

#include "mail/InputFile.h"
#include "mail/UUEncode.h"
#include "platform/Classes.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// SMTP dot-stuffing as a filter over text that comes in pieces: a "." that
// begins a line gets one more in front, so that nothing in the data can end
// it before its final ".". The data begins at the start of a line.
class TDotStuffer {
public:
    // Appends text to out, stuffed.
    void Stuff(std::string_view text, std::string& out);

private:
    bool FLineStart = true;
};

// The text sent after the header block, made as it is read: its text pieces
// as they stand, each attachment encoded from its file a block at a time, all
// of it dot-stuffed. A large attachment is never held in memory whole.
class TMessageBody : public TStream {
public:
    // Drops every piece and closes the files.
    void Clear();
    void AddText(std::string_view text);
    // The file's encoded lines, made when the body is read that far; onStart
    // and onEnd are called as its encoding begins and ends.
    void AddFile(std::unique_ptr<TInputFile> file, UUMethods method, std::function<void()> onStart,
                 std::function<void()> onEnd);

    // The size of the whole body, the files taken at the sizes they reported
    // when they were opened; the files are read to their end all the same.
    int64_t Size() override { return FSize; }
    // Fails as the files do: one that cannot be read, or that changes.
    size_t Read(void* Buffer, size_t Count) override;
    size_t Write(const void*, size_t) override { return 0; }
    // The body is read once, from its start: a stream can only be asked where it is.
    int64_t Seek(int64_t Offset, uint16_t Origin) override;

    // The text of encoded lines for a file of size bytes.
    static int64_t EncodedSize(int64_t size, UUMethods method);

private:
    struct TPiece {
        std::string Text;
        std::unique_ptr<TInputFile> File;
        UUMethods Method = uuMime;
        std::function<void()> OnStart;
        std::function<void()> OnEnd;
        bool Started = false;
    };

    // Makes the next bytes of the front piece into FChunk; false at the end.
    bool Produce();
    void EncodeBlock(TPiece& piece);

    std::deque<TPiece> FPieces;
    TDotStuffer FStuffer;  // over the text pieces, as they are added
    std::string FChunk;    // made and not yet read
    std::string FEncoded;  // the lines of one block, before stuffing
    size_t FChunkPos = 0;
    int64_t FSize = 0;
    int64_t FPosition = 0;
    TUUProcessor FEncoder;
    std::unique_ptr<unsigned char[]> FBlock;  // file bytes to encode
};
