#pragma once
// File arguments become paths where the options are parsed, once, from the UTF-8 text of the
// command line (the arguments are UTF-8 on every platform: cli/platform.h for the command line,
// the window shell's callers for the windows), so that no option struct carries a path as text
// and nothing after the parser converts one. Header-only: who includes it links CLI11.

#include <CLI/CLI.hpp>
#include <filesystem>
#include <optional>
#include <string>

#include "core/utf8_path.h"

namespace tessaline {

inline CLI::Option* AddPathOption(CLI::App& verb, const std::string& name,
                                  std::filesystem::path& target, const std::string& description) {
  return verb.add_option_function<std::string>(
      name, [&target](const std::string& text) { target = PathFromUtf8(text); }, description);
}

inline CLI::Option* AddPathOption(CLI::App& verb, const std::string& name,
                                  std::optional<std::filesystem::path>& target,
                                  const std::string& description) {
  return verb.add_option_function<std::string>(
      name, [&target](const std::string& text) { target = PathFromUtf8(text); }, description);
}

}  // namespace tessaline
