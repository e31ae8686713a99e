#pragma once
// --records CONN, as every verb that reaches the plant's table takes it: an ODBC connection
// string or data source name. An empty one (a shell variable that was not set, say) is refused:
// taken as none, the station would run without forwarding while the operator believes its
// records reach the plant.
//
// Its password is best not on the command line, where every user of the PC reads it (ps,
// /proc/PID/cmdline): when CONN names none, --records-password-file FILE gives it (the file's
// first line; a file that others may read is refused), or else the environment variable
// TESSALINE_RECORDS_PASSWORD. A password in CONN still works, with a warning.

#include <CLI/CLI.hpp>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "cli/platform.h"
#include "cli/stderr_lines.h"
#include "core/os_error_text.h"
#include "core/utf8_path.h"
#include "records/connection_string.h"
#include "records/plant_jobs.h"

namespace tessaline::cli {

// NAME of --product (job publish, retire, list; station): the one rule of a product's name.
inline CLI::Validator ProductNameValidator() {
  return CLI::Validator(
      [](const std::string& text) -> std::string {
        return records::ValidProductName(text)
                   ? ""
                   : "a product's name is 1 to 64 letters, digits, '.', '_' or '-', "
                     "beginning with a letter or a digit";
      },
      "NAME");
}

// The words for a password file that is not used.
inline std::string PasswordFileProblemText(const records::RecordsConnection& taken,
                                           const std::string& file) {
  switch (taken.problem) {
    case records::PasswordProblem::None:
      return {};
    case records::PasswordProblem::FileUnreadable:
      return "cannot read " + file + ": " + OsErrorText(taken.osError);
    case records::PasswordProblem::FileNotRegular:
      return file + " is not a regular file: give the file that holds the password";
    case records::PasswordProblem::FileOpenToOthers:
      return file +
             " may be read or changed by other users: it is not used (make it the owner's "
             "alone: chmod 600)";
    case records::PasswordProblem::FileEmpty:
      return file + " holds no password (its first line is empty)";
  }
  return {};
}

// `connection` is set to the connection to use, its password included once the options are
// parsed.
inline CLI::Option* AddRecordsOption(CLI::App& verb, std::string& connection,
                                     const std::string& description) {
  auto passwordFile = std::make_shared<std::optional<std::filesystem::path>>();
  // Before --records: the options' callbacks run in the order the options were added.
  CLI::Option* file = verb.add_option_function<std::string>(
      "--records-password-file",
      [passwordFile](const std::string& text) { *passwordFile = PathFromUtf8(text); },
      "The password of --records, as the first line of FILE, when CONN names none (else the "
      "environment variable " +
          std::string(records::kPasswordVariable) +
          "). FILE must be the owner's alone (chmod 600)");
  file->option_text("FILE");
  CLI::Option* records =
      verb.add_option_function<std::string>(
              "--records",
              [&connection, passwordFile](const std::string& text) {
                const std::optional<std::string> variable =
                    EnvironmentUtf8(records::kPasswordVariable);
                const records::RecordsConnection taken = records::ConnectionToUse(
                    text, *passwordFile, variable ? variable->c_str() : nullptr);
                if (taken.problem != records::PasswordProblem::None) {
                  throw CLI::ValidationError(
                      "--records-password-file",
                      PasswordFileProblemText(taken, Utf8Of(**passwordFile)));
                }
                if (taken.passwordOnCommandLine) {
                  PrintWarning(
                      "the password in --records can be read by every user of this PC (the "
                      "command line is public): give it in --records-password-file FILE or "
                      "in the environment variable " +
                      std::string(records::kPasswordVariable) + " instead");
                }
                connection = taken.connection;
              },
              description)
          ->check(CLI::Validator(
              [](const std::string& text) -> std::string {
                return text.find_first_not_of(" \t") == std::string::npos
                           ? "CONN is empty: give an ODBC connection string or data source name"
                           : "";
              },
              "CONN"))
          ->option_text("CONN");
  file->needs(records);
  return records;
}

}  // namespace tessaline::cli
