#pragma once
// Text inside the program is UTF-8 on every platform. A path is made from such text, and shown as
// such text, through these two. The plain std::string conversions of std::filesystem::path would
// go through the C runtime's code page on Windows and garble every name beyond ASCII (固件.hex);
// on Linux both are a plain copy of the bytes.

#include <filesystem>
#include <string>
#include <string_view>

namespace tessaline {

inline std::filesystem::path PathFromUtf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string Utf8Of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace tessaline
