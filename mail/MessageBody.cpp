#include "mail/MessageBody.h"

#include "platform/Exceptions.h"

#include <algorithm>
#include <cstring>

namespace {

// Whole lines of the file per block: a few sends' worth of text at a time.
constexpr size_t FileBlockBytes = TUUProcessor::LineBytes * 2912;

} // namespace

void TDotStuffer::Stuff(std::string_view text, std::string& out)
{
    size_t from = 0;
    for (size_t dot = text.find('.'); dot != std::string_view::npos; dot = text.find('.', dot + 1)) {
        const bool lineStart = dot == 0 ? FLineStart : text[dot - 1] == '\n';
        if (!lineStart) continue;
        out.append(text.substr(from, dot - from));
        out += '.';
        from = dot;
    }
    out.append(text.substr(from));
    if (!text.empty()) FLineStart = text.back() == '\n';
}

int64_t TMessageBody::EncodedSize(int64_t size, UUMethods method)
{
    const int64_t full = size / TUUProcessor::LineBytes;
    const int64_t rest = size % TUUProcessor::LineBytes;
    if (method == uuMime) return full * 62 + (rest > 0 ? (rest + 2) / 3 * 4 + 2 : 0);
    // A last line of 14 bytes has "." for its length, sent doubled; the
    // grave-accent line closes the data.
    return full * 63 + (rest > 0 ? 1 + (4 * rest + 2) / 3 + 2 : 0) + (rest == 14 ? 1 : 0) + 3;
}

void TMessageBody::Clear()
{
    FPieces.clear();
    FStuffer = {};
    FChunk.clear();
    FChunkPos = 0;
    FSize = 0;
    FPosition = 0;
}

void TMessageBody::AddText(std::string_view text)
{
    if (FPieces.empty() || FPieces.back().File) FPieces.emplace_back();
    std::string& to = FPieces.back().Text;
    const size_t before = to.size();
    FStuffer.Stuff(text, to);
    FSize += static_cast<int64_t>(to.size() - before);
}

void TMessageBody::AddFile(std::unique_ptr<TInputFile> file, UUMethods method, std::function<void()> onStart,
                           std::function<void()> onEnd)
{
    FSize += EncodedSize(file->Size(), method);
    TPiece& piece = FPieces.emplace_back();
    piece.File = std::move(file);
    piece.Method = method;
    piece.OnStart = std::move(onStart);
    piece.OnEnd = std::move(onEnd);
    // Encoded lines end the way every text piece before them must: with CR LF.
    FStuffer = {};
}

size_t TMessageBody::Read(void* Buffer, size_t Count)
{
    char* out = static_cast<char*>(Buffer);
    size_t total = 0;
    while (total < Count) {
        if (FChunkPos == FChunk.size() && !Produce()) break;
        const size_t n = std::min(FChunk.size() - FChunkPos, Count - total);
        std::memcpy(out + total, FChunk.data() + FChunkPos, n);
        FChunkPos += n;
        total += n;
    }
    FPosition += static_cast<int64_t>(total);
    return total;
}

int64_t TMessageBody::Seek(int64_t Offset, uint16_t Origin)
{
    if ((Origin == soCurrent && Offset == 0) || (Origin == soBeginning && Offset == FPosition)) return FPosition;
    throw EStreamError("Seek error: the message body is read once, from its start");
}

bool TMessageBody::Produce()
{
    FChunk.clear();
    FChunkPos = 0;
    while (FChunk.empty() && !FPieces.empty()) {
        TPiece& piece = FPieces.front();
        if (!piece.File) {
            FChunk.swap(piece.Text);
            FPieces.pop_front();
            continue;
        }
        if (!piece.Started) {
            piece.Started = true;
            FEncoder.Method = piece.Method;
            FEncoder.SelectAlphabet();
            if (piece.OnStart) piece.OnStart();
        }
        EncodeBlock(piece);
        if (!FChunk.empty()) break;
        if (piece.Method == uuCode) FChunk = "`\r\n";
        const std::function<void()> onEnd = std::move(piece.OnEnd);
        FPieces.pop_front();
        if (onEnd) onEnd();
    }
    return !FChunk.empty();
}

// The file is read to its end, not to its size: files under /proc report none.
void TMessageBody::EncodeBlock(TPiece& piece)
{
    // The encoder reads 8 bytes at a time and may look past the last line.
    if (!FBlock) FBlock = std::make_unique<unsigned char[]>(FileBlockBytes + 8);
    const size_t n = piece.File->Read(FBlock.get(), FileBlockBytes);
    if (n == 0) return;
    FEncoded.resize((n + TUUProcessor::LineBytes - 1) / TUUProcessor::LineBytes * TUUProcessor::MaxLineChars);
    FEncoded.resize(FEncoder.EncodeLines(FBlock.get(), n, FEncoded.data()));
    // Base64 has no "."; a uuencoded line may begin with one.
    if (FEncoded.find('.') == std::string::npos) {
        FChunk.swap(FEncoded);
        return;
    }
    TDotStuffer stuffer;
    stuffer.Stuff(FEncoded, FChunk);
}
