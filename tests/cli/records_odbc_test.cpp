// The records path of the build under test against the tests' own PostgreSQL server: a
// connection, an insert, a duplicate refused with SQLSTATE 23505, text through unchanged. In the
// windows stage this is the Windows build under wine (wine's odbc32 hands the calls to the host's
// unixODBC and the PostgreSQL ODBC driver).

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/cli/run_cli.h"
#include "tests/records/pg_server.h"

namespace tessaline::cli {
namespace {

TEST(CliRecordsOdbc, ConnectInsertDuplicate) {
  testing::PgServer server;
  // The Linux build's probe under the sanitizers: the ODBC driver is no code of ours.
  const std::string command = std::string("ASAN_OPTIONS=detect_leaks=0 ") + TESSALINE_ODBC_PROBE +
                              " " + testing::ShellQuoted(server.Connection()) + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  const int status = ::pclose(pipe);
  // The Windows probe's standard output is in text mode: its lines end in CR LF.
  std::erase(out, '\r');
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  EXPECT_NE(out.find("dbms: PostgreSQL\n"), std::string::npos) << out;
  EXPECT_NE(out.find("insert: ok\n"), std::string::npos) << out;
  EXPECT_NE(out.find("again: 23505\n"), std::string::npos) << out;
  EXPECT_NE(out.find("read back: same\n"), std::string::npos) << out;
}

}  // namespace
}  // namespace tessaline::cli
