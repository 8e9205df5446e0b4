/*
 * Defines one accessor per stored picture; each returns the bytes between a start and an end
 * symbol that the build links in, so a picture's size is the end address less the start.
 */
#include "resources/resources.h"

#define ZELVARO_PICTURE(name)                                                        \
    extern "C" const std::uint8_t zelvaro_res_##name##_start[];                      \
    extern "C" const std::uint8_t zelvaro_res_##name##_end[];                        \
    Blob name() {                                                                    \
        return {zelvaro_res_##name##_start,                                          \
                static_cast<std::size_t>(zelvaro_res_##name##_end - zelvaro_res_##name##_start)}; \
    }

namespace res {
ZELVARO_PICTURE(panorama_2048)
ZELVARO_PICTURE(panorama_1024)
ZELVARO_PICTURE(notice_medium)
ZELVARO_PICTURE(notice_low)
ZELVARO_PICTURE(help_picture)
ZELVARO_PICTURE(program_icon)
}  // namespace res
