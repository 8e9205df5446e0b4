/*
 * Holds a whole picture's bytes in one of two ways. Sizes of at least one huge page come from an
 * anonymous mapping trimmed to start on a 2 MiB boundary and advised to use huge pages. Smaller
 * sizes, and any size whose mapping fails, come from new[]. mapped_ records which way was taken,
 * and release() frees by that record. Moves hand the ownership over and leave the source empty.
 */
#include "platform/buffer.h"

#include <sys/mman.h>

#include <new>
#include <utility>

namespace plat {

namespace {
// 2 MiB.
constexpr std::size_t kHugePage = 2u << 20;
}

PixelBuffer::PixelBuffer(std::size_t size) : size_(size) {
    // A zero size allocates nothing and data() stays null.
    if (size == 0) return;
    if (size >= kHugePage) {
        // Map one huge page more than needed so the start can be aligned.
        const std::size_t length = (size + kHugePage - 1) / kHugePage * kHugePage + kHugePage;
        void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p != MAP_FAILED) {
            auto base = reinterpret_cast<std::uintptr_t>(p);
            // Rounds the start up to the next 2 MiB boundary: for a 3 MiB request, 6 MiB are
            // mapped and 4 MiB are kept from that boundary on.
            const std::uintptr_t aligned = (base + kHugePage - 1) & ~(kHugePage - 1);
            // Give back the unaligned head and the unused tail.
            if (aligned > base) munmap(p, aligned - base);
            const std::size_t kept = (size + kHugePage - 1) / kHugePage * kHugePage;
            const std::uintptr_t end = base + length;
            if (end > aligned + kept) munmap(reinterpret_cast<void*>(aligned + kept), end - (aligned + kept));
            // madvise is only a hint; the buffer works whatever it answers.
            madvise(reinterpret_cast<void*>(aligned), kept, MADV_HUGEPAGE);
            data_ = reinterpret_cast<std::uint8_t*>(aligned);
            mapped_ = kept;
            return;
        }
    }
    // Reached below 2 MiB or when mmap failed.
    data_ = new std::uint8_t[size];
}

PixelBuffer::~PixelBuffer() { release(); }

PixelBuffer::PixelBuffer(PixelBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)) {}

PixelBuffer& PixelBuffer::operator=(PixelBuffer&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_ = std::exchange(other.mapped_, 0);
    }
    return *this;
}

// Fields are zeroed, so a second call, or the destructor after an explicit call, does nothing.
void PixelBuffer::release() {
    if (!data_) return;
    if (mapped_) munmap(data_, mapped_);
    else delete[] data_;
    data_ = nullptr;
    size_ = 0;
    mapped_ = 0;
}

}  // namespace plat
