// Until the OpenGL layer is linked in, no window carries a pixel format.
#include "platform/gdi.h"

namespace plat {
[[gnu::weak]] int GetPixelFormat(HDC) { return 0; }
}  // namespace plat
