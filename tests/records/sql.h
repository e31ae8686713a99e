#pragma once
// A statement run on the tests' PostgreSQL server (pg_server.h) through the records' own ODBC
// layer, for the tests that look at the table.

#include <gtest/gtest.h>

#include <string>

#include "records/odbc.h"

namespace tessaline::testing {

// Runs `sql` on a connection of its own; a failure fails the test.
inline records::OdbcRows Sql(const std::string& connection, const std::string& sql) {
  records::OdbcError error;
  const auto c = records::OdbcConnection::Open(connection, {}, error);
  EXPECT_TRUE(c) << error.sqlState << " " << error.message;
  records::OdbcRows rows;
  if (c) {
    error = c->Run(sql, {}, &rows);
    EXPECT_FALSE(error.failed) << sql << ": " << error.sqlState << " " << error.message;
  }
  return rows;
}

}  // namespace tessaline::testing
