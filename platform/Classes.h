#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The common base of components and streams, so that events can name their sender.
class TObject {
public:
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject& Sender)>;
// A decision offered to the application; Handled arrives false.
using THandlerEvent = std::function<void(bool& Handled)>;

// Letter case is ignored in comparisons of field names and in sorting.
int CompareText(std::string_view a, std::string_view b);

// An ordered list of text lines; when Sorted, Add keeps the order of CompareText.
class TStringList {
public:
    TStringList() = default;
    TStringList(std::initializer_list<std::string> lines) : FStrings(lines) {}

    int Count() const { return static_cast<int>(FStrings.size()); }
    // Fails with "List index out of bounds (i)" outside 0 .. Count - 1.
    const std::string& operator[](int index) const;
    void Put(int index, std::string line);
    int Add(std::string line);
    void Delete(int index);
    void Clear() { FStrings.clear(); }

    bool Sorted() const { return FSorted; }
    void SetSorted(bool sorted);

    // Every line followed by CR LF, the last one included.
    std::string Text() const;

    auto begin() const { return FStrings.begin(); }
    auto end() const { return FStrings.end(); }

private:
    void CheckIndex(int index) const;

    std::vector<std::string> FStrings;
    bool FSorted = false;
};

enum TSeekOrigin : uint16_t { soBeginning = 0, soCurrent = 1, soEnd = 2 };

// A byte stream. Position and Size derive from Seek unless a stream knows better.
class TStream : public TObject {
public:
    virtual size_t Read(void* Buffer, size_t Count) = 0;
    virtual size_t Write(const void* Buffer, size_t Count) = 0;
    virtual int64_t Seek(int64_t Offset, uint16_t Origin) = 0;
    virtual void SetSize(int64_t) {}
    virtual int64_t Size();

    int64_t Position() { return Seek(0, soCurrent); }
    void SetPosition(int64_t Position) { Seek(Position, soBeginning); }
    // Writes all of text; fails with "Stream write error" when the stream takes less.
    void WriteText(std::string_view text);
};

// Bytes in memory, growing as they are written.
class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    ~TMemoryStream() override;
    TMemoryStream(const TMemoryStream&) = delete;
    TMemoryStream& operator=(const TMemoryStream&) = delete;

    size_t Read(void* Buffer, size_t Count) override;
    size_t Write(const void* Buffer, size_t Count) override;
    int64_t Seek(int64_t Offset, uint16_t Origin) override;
    void SetSize(int64_t NewSize) override;
    int64_t Size() override { return static_cast<int64_t>(FSize); }

    // Makes room for Capacity bytes in all, its pages mapped at once: filling
    // them then takes no page faults one page at a time.
    void Reserve(size_t Capacity);
    char* Memory() { return FMemory; }
    const char* Memory() const { return FMemory; }
    std::string_view View() const { return {FMemory, FSize}; }

private:
    void Grow(size_t needed);
    void Reallocate(size_t capacity);

    char* FMemory = nullptr;
    size_t FSize = 0;
    size_t FCapacity = 0;
    size_t FPosition = 0;
};
