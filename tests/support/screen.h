// Comparing 1024-wide screen shots (RGB rows, top row first).
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/picture.h"
#include "resources/resources.h"

namespace testsupport {

// Mean absolute difference per channel over the rectangle [x0, x1) x [y0, y1).
inline double difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int x0, int y0,
                         int x1, int y1) {
    double sum = 0;
    long n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            for (int c = 0; c < 3; ++c, ++n) {
                const size_t i = (static_cast<size_t>(y) * 1024 + x) * 3 + c;
                sum += std::abs(int(a[i]) - int(b[i]));
            }
    return sum / n;
}

// How far a shot is from the key chart shown in the help box at the centre
// (mean difference per channel; a few units when it shows).
inline double help_box_mismatch(const std::vector<std::uint8_t>& shot) {
    const auto blob = res::help_picture();
    const plat::Image help = plat::Picture::FromJpeg(blob.data, blob.size).decode();
    // The box spans x 187 to 837 and y 239 to 529; the picture sits inside its border.
    double best = 1e9;
    for (int border = 0; border <= 3; ++border) {
        double sum = 0;
        long n = 0;
        for (int y = 20; y < 260; y += 3)
            for (int x = 20; x < 620; x += 3)
                for (int c = 0; c < 3; ++c, ++n) {
                    const size_t s = (static_cast<size_t>(239 + border + y) * 1024 + 187 + border + x) * 3 + c;
                    const size_t p = (static_cast<size_t>(y) * help.width + x) * 3 + c;
                    sum += std::abs(int(shot[s]) - int(help.pixels[p]));
                }
        best = std::min(best, sum / n);
    }
    return best;
}

}  // namespace testsupport
