#include "records/connection_string.h"

#include <algorithm>
#include <cctype>

namespace tessaline::records {
namespace {

std::string Trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return out;
}

// `connection` with the value of every password attribute replaced by `replacement`; `found`
// tells whether there was one.
std::string ReplacedPasswords(std::string_view connection, std::string_view replacement,
                              bool& found) {
  found = false;
  std::string out;
  std::size_t i = 0;
  while (i < connection.size()) {
    // One attribute: KEY=VALUE up to the next ';' outside braces. A value in braces may hold ';'
    // and '}}' (an escaped brace).
    const std::size_t equals = connection.find('=', i);
    const std::size_t semicolon = connection.find(';', i);
    if (equals == std::string_view::npos ||
        (semicolon != std::string_view::npos && semicolon < equals)) {
      const std::size_t end =
          semicolon == std::string_view::npos ? connection.size() : semicolon + 1;
      out.append(connection.substr(i, end - i));
      i = end;
      continue;
    }
    const std::string key = Trimmed(connection.substr(i, equals - i));
    std::size_t v = equals + 1;
    while (v < connection.size() && connection[v] == ' ') ++v;
    std::size_t end = v;
    if (v < connection.size() && connection[v] == '{') {
      end = v + 1;
      while (end < connection.size()) {
        if (connection[end] == '}') {
          if (end + 1 < connection.size() && connection[end + 1] == '}') {
            end += 2;
            continue;
          }
          ++end;
          break;
        }
        ++end;
      }
      while (end < connection.size() && connection[end] != ';') ++end;
    } else {
      end = connection.find(';', v);
      if (end == std::string_view::npos) end = connection.size();
    }
    out.append(connection.substr(i, v - i));
    if (key == "PWD" || key == "PASSWORD") {
      out += replacement;
      found = true;
    } else {
      out.append(connection.substr(v, end - v));
    }
    if (end < connection.size()) out += ';';
    i = end + 1;
  }
  return out;
}

}  // namespace

std::string MaskedConnection(std::string_view connection) {
  bool found = false;
  return ReplacedPasswords(connection, "***", found);
}

std::string WithPassword(std::string_view connection, std::string_view password) {
  std::string braced = "{";
  for (const char c : password) {
    braced += c;
    if (c == '}') braced += '}';
  }
  braced += '}';
  const std::string full = connection.find('=') == std::string_view::npos
                               ? "DSN=" + std::string(connection)
                               : std::string(connection);
  bool found = false;
  std::string out = ReplacedPasswords(full, braced, found);
  if (found) return out;
  if (!out.empty() && out.back() != ';') out += ';';
  return out + "PWD=" + braced;
}

}  // namespace tessaline::records
