#include "platform/Classes.h"

#include "platform/Exceptions.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

int CompareText(std::string_view a, std::string_view b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const int ca = std::tolower(static_cast<unsigned char>(a[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

void TStringList::CheckIndex(int index) const
{
    if (index < 0 || index >= Count())
        throw Exception("List index out of bounds (" + std::to_string(index) + ")");
}

const std::string& TStringList::operator[](int index) const
{
    CheckIndex(index);
    return FStrings[static_cast<size_t>(index)];
}

void TStringList::Put(int index, std::string line)
{
    CheckIndex(index);
    FStrings[static_cast<size_t>(index)] = std::move(line);
}

int TStringList::Add(std::string line)
{
    auto at = FStrings.end();
    if (FSorted)
        at = std::upper_bound(FStrings.begin(), FStrings.end(), line,
                              [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
    return static_cast<int>(FStrings.insert(at, std::move(line)) - FStrings.begin());
}

void TStringList::Delete(int index)
{
    CheckIndex(index);
    FStrings.erase(FStrings.begin() + index);
}

void TStringList::SetSorted(bool sorted)
{
    if (sorted && !FSorted)
        std::stable_sort(FStrings.begin(), FStrings.end(),
                         [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
    FSorted = sorted;
}

std::string TStringList::Text() const
{
    size_t size = 0;
    for (const std::string& s : FStrings) size += s.size() + 2;
    std::string text;
    text.reserve(size);
    for (const std::string& s : FStrings) {
        text += s;
        text += "\r\n";
    }
    return text;
}

int64_t TStream::Size()
{
    const int64_t position = Seek(0, soCurrent);
    const int64_t size = Seek(0, soEnd);
    Seek(position, soBeginning);
    return size;
}

void TStream::WriteText(std::string_view text)
{
    if (Write(text.data(), text.size()) != text.size()) throw EStreamError("Stream write error");
}

TMemoryStream::~TMemoryStream()
{
    std::free(FMemory);
}

// Large blocks are grown by realloc, which remaps pages instead of copying them,
// so a message of many megabytes never needs twice its size while it grows.
void TMemoryStream::Grow(size_t needed)
{
    if (needed > FCapacity) Reallocate(std::max(needed, FCapacity + FCapacity / 2));
}

void TMemoryStream::Reallocate(size_t capacity)
{
    char* memory = static_cast<char*>(std::realloc(FMemory, capacity));
    if (memory == nullptr) throw std::bad_alloc();
    FMemory = memory;
    FCapacity = capacity;
}

size_t TMemoryStream::Read(void* Buffer, size_t Count)
{
    if (FPosition >= FSize) return 0;
    const size_t n = std::min(Count, FSize - FPosition);
    std::memcpy(Buffer, FMemory + FPosition, n);
    FPosition += n;
    return n;
}

size_t TMemoryStream::Write(const void* Buffer, size_t Count)
{
    if (Count == 0) return 0;
    const size_t end = FPosition + Count;
    Grow(end);
    if (FPosition > FSize) std::memset(FMemory + FSize, 0, FPosition - FSize);
    std::memcpy(FMemory + FPosition, Buffer, Count);
    FPosition = end;
    FSize = std::max(FSize, end);
    return Count;
}

int64_t TMemoryStream::Seek(int64_t Offset, uint16_t Origin)
{
    int64_t target = Offset;
    if (Origin == soCurrent) target += static_cast<int64_t>(FPosition);
    else if (Origin == soEnd) target += static_cast<int64_t>(FSize);
    FPosition = static_cast<size_t>(std::max<int64_t>(target, 0));
    return static_cast<int64_t>(FPosition);
}

void TMemoryStream::SetSize(int64_t NewSize)
{
    const size_t size = static_cast<size_t>(std::max<int64_t>(NewSize, 0));
    Grow(size);
    if (size > FSize) std::memset(FMemory + FSize, 0, size - FSize);
    FSize = size;
    FPosition = std::min(FPosition, FSize);
}

void TMemoryStream::Reserve(size_t Capacity)
{
    if (Capacity <= FCapacity) return;
    const size_t used = FSize;
    Reallocate(Capacity);
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t from = (reinterpret_cast<uintptr_t>(FMemory + used) + page - 1) & ~(page - 1);
    const uintptr_t to = reinterpret_cast<uintptr_t>(FMemory + Capacity) & ~(page - 1);
    // Older kernels refuse the advice; the pages are then mapped as they are touched.
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
}
