#pragma once

#include "mail/BufferBlocks.h"
#include "platform/Classes.h"

// A stream in front of a base stream that moves data to and from it in whole
// blocks, one direction at a time: it reads ahead, gathers small writes and
// can put bytes back before the read position. The base stream is not owned.
class TS_BufferStream : public TStream {
public:
    enum TBufferMode { bmIdle, bmReading, bmWriting };

    explicit TS_BufferStream(TStream& BaseStream);
    // Writes out pending bytes.
    ~TS_BufferStream() override;
    TS_BufferStream(const TS_BufferStream&) = delete;
    TS_BufferStream& operator=(const TS_BufferStream&) = delete;

    size_t Read(void* Buffer, size_t Count) override;
    size_t Write(const void* Buffer, size_t Count) override;
    // Origin soEnd counts backwards: the target is the size minus Offset.
    int64_t Seek(int64_t Offset, uint16_t Origin) override;

    // Loads the next block; true when it holds bytes.
    virtual bool Refill();
    // Steps back one byte and stores b there; fails with "PutBack overflow"
    // when nothing of the current block lies before the position.
    virtual void PutBack(char b);
    // Writes the pending bytes; true when the base stream took them all.
    virtual bool Flush();

    // The logical position minus the base stream's position.
    int64_t BufferedOffset() const;
    TBufferMode Mode() const { return FMode; }
    int32_t BufferSize() const { return FBuffer.Size(); }

    TNotifyEvent OnBufferLoaded;
    TNotifyEvent OnBufferWritten;

protected:
    virtual void DoBufferLoaded();
    virtual void DoBufferWritten();

private:
    TStream& FBaseStream;
    TBufferBlock FBuffer{DefaultBufferSize};
    char* FBufferPos = nullptr;  // none until the first transfer and after every repositioning
    char* FBufferEnd = FBuffer.End();
    TBufferMode FMode = bmIdle;
};
