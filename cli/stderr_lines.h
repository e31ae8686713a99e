#pragma once
// The command line's lines on standard error: errors, warnings and notes, each one line, with
// whatever text from outside the program they name (a path, a serial number, an argument) made
// printable (core/printable_text.h), so that none can act on the terminal.

#include <string>
#include <string_view>

namespace tessaline::cli {

// "tessaline-cli: error: TEXT\n" and "tessaline-cli: warning: TEXT\n", TEXT made printable.
std::string ErrorLine(std::string_view text);
std::string WarningLine(std::string_view text);

// Writes them to standard error.
void PrintError(std::string_view text);
void PrintWarning(std::string_view text);

// Any other line of TEXT made printable, and its line end.
void PrintNote(std::string_view text);

}  // namespace tessaline::cli
