#pragma once
// ODBC connection strings as the plant gives them (`Driver={PostgreSQL Unicode};Server=db;
// Port=5432;Database=line;Uid=station;Pwd=...`, or a data source's name). A password never
// reaches a terminal, a log or a file: whatever shows a connection string shows it masked.

#include <string>
#include <string_view>

namespace tessaline::records {

// `connection` with the value of every PWD= and PASSWORD= attribute (any case, braced values
// included) replaced by "***".
std::string MaskedConnection(std::string_view connection);

// `connection` with `password` as its password: every PWD= and PASSWORD= attribute's value
// replaced by it, or PWD= added when there is none (a data source's name alone becomes
// DSN=name first). The password is braced, its '}' doubled, so that any text survives.
std::string WithPassword(std::string_view connection, std::string_view password);

}  // namespace tessaline::records
