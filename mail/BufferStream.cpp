#include "mail/BufferStream.h"

#include "platform/Exceptions.h"

#include <algorithm>
#include <cstring>

TS_BufferStream::TS_BufferStream(TStream& BaseStream) : FBaseStream(BaseStream) {}

TS_BufferStream::~TS_BufferStream()
{
    if (FMode != bmWriting) return;
    try {
        Flush();
    } catch (...) {
        // Nothing can report a failure of the base stream from here.
    }
}

void TS_BufferStream::DoBufferLoaded()
{
    if (OnBufferLoaded) OnBufferLoaded(*this);
}

void TS_BufferStream::DoBufferWritten()
{
    if (OnBufferWritten) OnBufferWritten(*this);
}

int64_t TS_BufferStream::BufferedOffset() const
{
    switch (FMode) {
    case bmReading:
        return FBufferPos - FBufferEnd;
    case bmWriting:
        return FBufferPos - FBuffer.Start();
    default:
        return 0;
    }
}

bool TS_BufferStream::Refill()
{
    const size_t n = FBaseStream.Read(FBuffer.Start(), static_cast<size_t>(FBuffer.Size()));
    FBufferPos = FBuffer.Start();
    FBufferEnd = FBuffer.Start() + n;
    FMode = n != 0 ? bmReading : bmIdle;
    DoBufferLoaded();
    return n != 0;
}

bool TS_BufferStream::Flush()
{
    const size_t count = FBufferPos != nullptr ? static_cast<size_t>(FBufferPos - FBuffer.Start()) : 0;
    const size_t written = count != 0 ? FBaseStream.Write(FBuffer.Start(), count) : 0;
    FBufferPos = FBuffer.Start();
    FMode = bmIdle;
    DoBufferWritten();
    return written == count;
}

size_t TS_BufferStream::Read(void* Buffer, size_t Count)
{
    // A read after writing goes on with the base stream's bytes after those written.
    if (FMode != bmReading) {
        if (FMode == bmWriting) Flush();
        FBufferPos = FBufferEnd;
    }
    char* out = static_cast<char*>(Buffer);
    size_t total = 0;
    while (Count > 0) {
        if (FBufferPos == FBufferEnd && !Refill()) break;
        const size_t n = std::min(static_cast<size_t>(FBufferEnd - FBufferPos), Count);
        std::memcpy(out, FBufferPos, n);
        FBufferPos += n;
        out += n;
        total += n;
        Count -= n;
    }
    return total;
}

size_t TS_BufferStream::Write(const void* Buffer, size_t Count)
{
    // A write always starts with the whole block as room, at the logical position.
    if (FMode != bmWriting) {
        if (FMode == bmReading) FBaseStream.Seek(BufferedOffset(), soCurrent);
        FBufferPos = FBuffer.Start();
        FBufferEnd = FBuffer.End();
        FMode = bmIdle;
    }
    const char* in = static_cast<const char*>(Buffer);
    size_t total = 0;
    while (Count > 0) {
        const size_t n = std::min(static_cast<size_t>(FBufferEnd - FBufferPos), Count);
        std::memcpy(FBufferPos, in, n);
        FBufferPos += n;
        in += n;
        total += n;
        Count -= n;
        if (FBufferPos == FBufferEnd && !Flush()) break;
    }
    if (FBufferPos != FBuffer.Start()) FMode = bmWriting;
    return total;
}

int64_t TS_BufferStream::Seek(int64_t Offset, uint16_t Origin)
{
    const int64_t current = FBaseStream.Position() + BufferedOffset();
    int64_t target = 0;
    switch (Origin) {
    case soBeginning:
        target = Offset;
        break;
    case soCurrent:
        target = current + Offset;
        break;
    case soEnd: {
        int64_t size = FBaseStream.Size();
        if (FMode == bmWriting)
            size = std::max(size, FBaseStream.Position() + (FBufferPos - FBuffer.Start()));
        target = size - Offset;
        break;
    }
    default:
        throw Exception("Invalid seek origin = " + std::to_string(Origin));
    }
    // Asking for the position moves no data and keeps the read-ahead.
    if (target == current) return target;
    if (FMode == bmWriting && !Flush()) throw EStreamError("Seek error");
    FBaseStream.Seek(target, soBeginning);
    FBufferPos = nullptr;
    FMode = bmIdle;
    return target;
}

void TS_BufferStream::PutBack(char b)
{
    if (FBufferPos == nullptr || FBufferPos == FBuffer.Start()) throw EStreamError("PutBack overflow");
    *--FBufferPos = b;
}
