// A byte buffer for whole pictures. Large ones are mapped on huge pages
// where the system offers them: a 12 MB picture then costs a handful of
// page faults instead of thousands.
#pragma once
#include <cstddef>
#include <cstdint>

namespace plat {

class PixelBuffer {
public:
    PixelBuffer() = default;
    explicit PixelBuffer(std::size_t size);  // contents are unspecified
    ~PixelBuffer();
    PixelBuffer(PixelBuffer&& other) noexcept;
    PixelBuffer& operator=(PixelBuffer&& other) noexcept;
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;

    std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    void release();

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mapped_ = 0;  // 0 when the memory came from the heap
};

}  // namespace plat
