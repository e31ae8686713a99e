/*
 * Each line is built whole, with its text escaped, and handed to stderr in one call whose result
 * is ignored. A line feed inside the text comes out as \x0A, so it cannot start a second line.
 */
#include "cli/stderr_lines.h"

#include <cstdio>

#include "core/printable_text.h"

namespace tessaline::cli {

std::string ErrorLine(std::string_view text) {
  return "tessaline-cli: error: " + PrintableText(text) + "\n";
}

std::string WarningLine(std::string_view text) {
  return "tessaline-cli: warning: " + PrintableText(text) + "\n";
}

void PrintError(std::string_view text) { std::fputs(ErrorLine(text).c_str(), stderr); }

void PrintWarning(std::string_view text) { std::fputs(WarningLine(text).c_str(), stderr); }

void PrintNote(std::string_view text) { std::fputs((PrintableText(text) + "\n").c_str(), stderr); }

}  // namespace tessaline::cli
