#pragma once

#include <cstdint>
#include <memory>

// Size of a buffered stream's block unless it is given another.
inline constexpr int32_t DefaultBufferSize = 32768;

// The block through which a buffered stream moves its data; its bytes start
// undefined and are only ever read after they were written.
class TBufferBlock {
public:
    explicit TBufferBlock(int32_t size) : FSize(size), FStart(new char[static_cast<size_t>(size)]) {}

    char* Start() const { return FStart.get(); }
    char* End() const { return FStart.get() + FSize; }
    int32_t Size() const { return FSize; }

private:
    int32_t FSize;
    std::unique_ptr<char[]> FStart;
};
