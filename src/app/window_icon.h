// The 32 px window icon compiled into the program.
#pragma once

#include <span>

namespace quillora::app {

std::span<const unsigned char> window_icon_png();

}  // namespace quillora::app
