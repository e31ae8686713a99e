#pragma once
// ODBC connection strings as the plant gives them (`Driver={PostgreSQL Unicode};Server=db;
// Port=5432;Database=line;Uid=station`, or a data source's name). A password never reaches a
// terminal, a log or a file: whatever shows a connection string shows it masked. Nor need it be
// on the command line, where every user of the PC can read it (ps, /proc/PID/cmdline): it can be
// given apart, in the environment or in a file only its owner may read.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/os_error.h"

namespace tessaline::records {

// The environment variable that holds the password when the connection string names none.
inline constexpr char kPasswordVariable[] = "TESSALINE_RECORDS_PASSWORD";

// `connection` with every secret it can carry replaced by "***": the value of every attribute
// whose name holds PWD or PASSWORD (any case, braced values included: PWD, Password,
// SSLPassword...), and inside any other value the values of such names (psqlODBC's
// `pqopt={password=... sslpassword='...'}`) and the password of a URI (`postgresql://u:pw@db`).
std::string MaskedConnection(std::string_view connection);

// Whether `connection` names a password itself: a PWD= or PASSWORD= attribute, or a password
// inside another value (pqopt, a URI).
bool NamesPassword(std::string_view connection);

// `connection` with `password` as its password: every PWD= and PASSWORD= attribute's value
// replaced by it, or PWD= added when there is none (a data source's name alone becomes
// DSN=name first). The password is braced, its '}' doubled, so that any text survives.
std::string WithPassword(std::string_view connection, std::string_view password);

enum class PasswordProblem : std::uint8_t {
  None,
  FileUnreadable,    // the password file cannot be opened or read (osError says why)
  FileNotRegular,    // it is a folder, a FIFO, a device
  FileOpenToOthers,  // users other than its owner may read or change it
  FileEmpty,         // its first line is empty
};

struct RecordsConnection {
  std::string connection;              // to connect with, its password included
  bool passwordOnCommandLine = false;  // `connection` as given names a secret itself
  PasswordProblem problem = PasswordProblem::None;
  OsError osError{};  // FileUnreadable
};

// The connection to use for the `connection` a command line gives. A password it names itself
// is used (and said to be readable by others). Else the first line of `passwordFile` when given
// (refused when others may read it: POSIX permission bits for group or others; on Windows a file
// takes its folder's permissions, the user's profile being the user's own); else
// `environmentPassword` when set and not empty; else the connection as it is.
RecordsConnection ConnectionToUse(std::string_view connection,
                                  const std::optional<std::filesystem::path>& passwordFile,
                                  const char* environmentPassword);

}  // namespace tessaline::records
