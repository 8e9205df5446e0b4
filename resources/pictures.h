// The stored pictures as the form toolkit's pictures.
#pragma once
#include "platform/picture.h"
#include "resources/resources.h"

namespace res {

inline plat::Picture jpeg_picture(Blob blob) { return plat::Picture::FromJpeg(blob.data, blob.size); }

inline plat::Picture program_icon_picture() {
    const Blob icon = program_icon();
    return plat::Picture::FromIcon(icon.data, icon.size);
}

}  // namespace res
