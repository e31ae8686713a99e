#pragma once
// --records CONN, as every verb that reaches the plant's table takes it: an ODBC connection
// string or data source name. An empty one (a shell variable that was not set, say) is refused:
// taken as none, the station would run without forwarding while the operator believes its
// records reach the plant.

#include <CLI/CLI.hpp>
#include <string>

namespace tessaline::cli {

inline CLI::Option* AddRecordsOption(CLI::App& verb, std::string& connection,
                                     const std::string& description) {
  return verb.add_option("--records", connection, description)
      ->check(CLI::Validator(
          [](const std::string& text) -> std::string {
            return text.find_first_not_of(" \t") == std::string::npos
                       ? "CONN is empty: give an ODBC connection string or data source name"
                       : "";
          },
          "CONN"))
      ->option_text("CONN");
}

}  // namespace tessaline::cli
