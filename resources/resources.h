// The stored pictures, embedded in the executable at build time.
#pragma once
#include <cstddef>
#include <cstdint>

namespace res {

struct Blob {
    const std::uint8_t* data;
    std::size_t size;
};

Blob panorama_2048();   // 2048 x 2048 baseline JPEG
Blob panorama_1024();   // 1024 x 1024 baseline JPEG
Blob notice_medium();   // 610 x 80 JPEG
Blob notice_low();      // 610 x 80 JPEG
Blob help_picture();    // 650 x 286 progressive JPEG
Blob program_icon();    // 48 x 48 Windows icon, 24-bit with mask

}  // namespace res
