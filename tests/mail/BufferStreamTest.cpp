/*
 * Tests for TS_BufferStream over a TMemoryStream base. Reads load the base a 32768-byte block at a
 * time and writes gather into such a block, and the OnBufferLoaded and OnBufferWritten events let
 * the tests count each transfer. Mode reports whether the stream is idle, reading ahead or holding
 * pending writes, and the tests check it at each change of direction. Fill seeds a base and
 * rewinds it. TShortStream caps how much the base accepts, so a short write by the base shows up
 * in the stream.
 */
#include "mail/BufferStream.h"
#include "platform/Exceptions.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

// The rewind is needed: without SetPosition(0) the base would sit at its end and the first
// buffered read would return 0 bytes.
void Fill(TMemoryStream& stream, const std::string& bytes)
{
    stream.WriteText(bytes);
    stream.SetPosition(0);
}

// A base stream that takes no more than Limit bytes in all.
class TShortStream : public TMemoryStream {
public:
    explicit TShortStream(size_t limit) : FLeft(limit) {}
    // Takes min(Count, FLeft) and counts it off the limit, returning 0 without touching the base
    // once the limit is spent. For example, limit 1000 and Count 32768 give n = 1000 and FLeft =
    // 0, and the next call returns 0.
    size_t Write(const void* Buffer, size_t Count) override
    {
        const size_t n = std::min(Count, FLeft);
        FLeft -= n;
        return n == 0 ? 0 : TMemoryStream::Write(Buffer, n);
    }

private:
    size_t FLeft;
};

struct TCounts {
    int loaded = 0;
    int written = 0;
};

// The lambdas capture counts by reference, so counts must outlive every event the stream raises,
// its destructor's flush included.
void Count(TS_BufferStream& stream, TCounts& counts)
{
    stream.OnBufferLoaded = [&](TObject&) { ++counts.loaded; };
    stream.OnBufferWritten = [&](TObject&) { ++counts.written; };
}

} // namespace

TEST(BufferStream, FirstReadOverAnEmptyBaseLoadsOnceAndStaysIdle)
{
    TMemoryStream base;
    TS_BufferStream stream(base);
    TCounts counts;
    Count(stream, counts);
    char buffer[10];
    // An empty base still costs one load. It returns 0 and leaves the stream idle rather than
    // reading.
    EXPECT_EQ(stream.Read(buffer, sizeof buffer), 0u);
    EXPECT_EQ(counts.loaded, 1);
    EXPECT_EQ(stream.Mode(), TS_BufferStream::bmIdle);
    EXPECT_EQ(stream.BufferSize(), 32768);
}

TEST(BufferStream, ReadsBackAtAwkwardSizes)
{
    const std::string source = RandomBytes(100000, 1);
    // The sizes straddle the block size, so reads split across block edges and exceed the whole
    // source. 100000 bytes are always four loads made in reading mode: three blocks of 32768 and
    // one of 1696. Only loads made in reading mode are counted, and the final load that finds the
    // end leaves the stream idle, as the empty-base test shows.
    for (size_t chunk : {1u, 17u, 4096u, 32767u, 32768u, 32769u, 100001u}) {
        TMemoryStream base;
        Fill(base, source);
        TS_BufferStream stream(base);
        int blocks = 0;
        stream.OnBufferLoaded = [&](TObject&) { blocks += stream.Mode() == TS_BufferStream::bmReading; };
        std::string back;
        std::string buffer(chunk, '\0');
        while (size_t n = stream.Read(buffer.data(), chunk)) back.append(buffer, 0, n);
        EXPECT_EQ(back, source) << chunk;
        EXPECT_EQ(blocks, 4) << chunk;
        EXPECT_EQ(stream.Position(), 100000);
    }
}

TEST(BufferStream, GathersWritesIntoWholeBlocks)
{
    TMemoryStream base;
    TCounts counts;
    {
        TS_BufferStream stream(base);
        Count(stream, counts);
        const std::string ten = "0123456789";
        stream.WriteText(ten);
        // Size counts the pending bytes before they are written out.
        EXPECT_EQ(stream.Size(), 10);
        EXPECT_EQ(base.Size(), 0);
        EXPECT_EQ(stream.Mode(), TS_BufferStream::bmWriting);
        // Together with the ten pending bytes, this exactly fills one block of 32768. So the block
        // goes out once and the stream returns to idle.
        const std::string block = RandomBytes(32768 - 10, 1);
        stream.WriteText(block);
        EXPECT_EQ(counts.written, 1);
        EXPECT_EQ(stream.Mode(), TS_BufferStream::bmIdle);
        EXPECT_EQ(stream.Position(), 32768);
        EXPECT_EQ(base.View(), ten + block);
        stream.WriteText("tail");
    }
    // Destruction delivers what was pending.
    EXPECT_EQ(counts.written, 2);
    EXPECT_EQ(base.Size(), 32772);
    EXPECT_EQ(base.View().substr(32768), "tail");
}

TEST(BufferStream, ChangesDirectionAtTheLogicalPosition)
{
    {
        // A write after reading to the end appends.
        TMemoryStream base;
        Fill(base, "abcdef");
        TS_BufferStream stream(base);
        char buffer[16];
        EXPECT_EQ(stream.Read(buffer, sizeof buffer), 6u);
        stream.WriteText("gh");
        // The seek is what pushes the pending "gh" to the base before the base is inspected.
        stream.SetPosition(0);
        EXPECT_EQ(base.View(), "abcdefgh");
    }
    {
        // A write in the middle of the read-ahead lands at the logical position.
        TMemoryStream base;
        Fill(base, "abcdef");
        TS_BufferStream stream(base);
        char buffer[2];
        // The read-ahead now holds all six bytes, but the logical position is 2. "XY" therefore
        // overwrites "cd", and the following read returns "ef".
        stream.Read(buffer, 2);
        stream.WriteText("XY");
        EXPECT_EQ(stream.Position(), 4);
        EXPECT_EQ(stream.Read(buffer, 2), 2u);
        EXPECT_EQ(std::string(buffer, 2), "ef");
        EXPECT_EQ(base.View(), "abXYef");
    }
    {
        // Written bytes reach the base first; the read goes on after them.
        TMemoryStream base;
        Fill(base, std::string(100, '.') + "after");
        TS_BufferStream stream(base);
        // The 100 pending bytes overwrite the 100 dots in the base before the read loads. The read
        // then starts at position 100.
        stream.WriteText(std::string(100, 'w'));
        char buffer[5];
        EXPECT_EQ(stream.Read(buffer, 5), 5u);
        EXPECT_EQ(std::string(buffer, 5), "after");
        EXPECT_EQ(base.View(), std::string(100, 'w') + "after");
    }
}

TEST(BufferStream, Seek)
{
    TMemoryStream base;
    Fill(base, RandomBytes(20, 1));
    TS_BufferStream stream(base);
    TCounts counts;
    Count(stream, counts);
    // 20 bytes minus 5 gives 15. The read of 3 that follows costs one load.
    EXPECT_EQ(stream.Seek(5, soEnd), 15);  // counts backwards from the end
    char buffer[3];
    stream.Read(buffer, 3);
    EXPECT_EQ(counts.loaded, 1);
    // Asking for the position keeps the read-ahead.
    EXPECT_EQ(stream.Seek(0, soCurrent), 18);
    stream.Read(buffer, 2);
    EXPECT_EQ(counts.loaded, 1);
    // Position 20 minus 10 gives 10. Moving away drops the read-ahead and the stream goes idle, so
    // the next read loads again from byte 10 of the base.
    EXPECT_EQ(stream.Seek(-10, soCurrent), 10);
    EXPECT_EQ(stream.Mode(), TS_BufferStream::bmIdle);
    stream.Read(buffer, 1);
    EXPECT_EQ(buffer[0], base.View()[10]);
    try {
        stream.Seek(0, 7);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Invalid seek origin = 7");
    }
}

TEST(BufferStream, PutBack)
{
    TMemoryStream base;
    Fill(base, "abcdefgh");
    TS_BufferStream stream(base);
    // Nothing has been read yet, so there is no byte to put back.
    EXPECT_THROW(stream.PutBack('x'), EStreamError);
    char buffer[5];
    stream.Read(buffer, 5);
    // Each PutBack steps the position back one, and the fifth reaches 0. Since '5' goes back first
    // and '1' last, the bytes read back begin "12345". Only the buffered copy changes, and the
    // base keeps "abcdefgh".
    for (char c : std::string("54321")) stream.PutBack(c);
    try {
        stream.PutBack('0');
        FAIL();
    } catch (const EStreamError& e) {
        EXPECT_STREQ(e.what(), "PutBack overflow");
    }
    EXPECT_EQ(stream.Position(), 0);
    char back[8];
    EXPECT_EQ(stream.Read(back, 8), 8u);
    EXPECT_EQ(std::string(back, 8), "12345fgh");
    EXPECT_EQ(base.View(), "abcdefgh");
}

TEST(BufferStream, PutBackWhileWritingDropsTheLastPendingByte)
{
    TMemoryStream base;
    {
        TS_BufferStream stream(base);
        stream.WriteText("abc");
        // In writing mode, PutBack removes the last pending byte 'c' instead of placing 'z'.
        stream.PutBack('z');
    }
    EXPECT_EQ(base.View(), "ab");
}

TEST(BufferStream, ShortWritesOfTheBase)
{
    {
        // The base takes nothing, so the seek's flush of "lost" fails. The seek throws, and the
        // stream is left idle.
        TShortStream base(0);
        TS_BufferStream stream(base);
        stream.WriteText("lost");
        try {
            stream.Seek(0, soBeginning);
            FAIL();
        } catch (const EStreamError& e) {
            EXPECT_STREQ(e.what(), "Seek error");
        }
        EXPECT_EQ(stream.Mode(), TS_BufferStream::bmIdle);
    }
    {
        // The block that failed is counted; nothing more is taken.
        TShortStream base(1000);
        TS_BufferStream stream(base);
        const std::string bytes = RandomBytes(100000, 1);
        // The first 32768-byte block is handed to the base, which keeps 1000. Write reports that
        // whole block and offers no second block.
        EXPECT_EQ(stream.Write(bytes.data(), bytes.size()), 32768u);
        EXPECT_EQ(base.Size(), 1000);
    }
}
