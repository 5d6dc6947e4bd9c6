// The operating system and processor architecture this build runs on, by the
// names the issue report and the updater use ("linux", "x86_64").
#pragma once

#include <string_view>

namespace quillora::platform {

inline constexpr std::string_view kOsName = "linux";

#if defined(__x86_64__)
inline constexpr std::string_view kArchName = "x86_64";
#elif defined(__aarch64__)
inline constexpr std::string_view kArchName = "aarch64";
#elif defined(__i386__)
inline constexpr std::string_view kArchName = "i686";
#else
inline constexpr std::string_view kArchName = "unknown";
#endif

}  // namespace quillora::platform
