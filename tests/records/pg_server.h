#pragma once
// A PostgreSQL 15 server of the tests' own: made with initdb in a temporary folder, listening on
// a free port of 127.0.0.1 with password logins, started and stopped with pg_ctl (as the
// `postgres` user when the tests run as root, since PostgreSQL refuses to run as root), and
// reached through unixODBC with the PostgreSQL ODBC driver named by its path, so that no ODBC
// configuration of the system is needed or changed. Stopped and removed at the end.

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "tests/hex_fixture.h"

namespace tessaline::testing {

class PgServer {
 public:
  static constexpr const char* kUser = "tessaline";
  static constexpr const char* kPassword = "s3cret-Pw";

  // `fsyncOff`: the server does not wait for its disk (the tests' choice: their results do not
  // depend on the server surviving a power cut); the benchmark keeps the default.
  explicit PgServer(bool fsyncOff = true) : fsyncOff_(fsyncOff) {
    const std::filesystem::path root = dir_.path() / "pg";
    std::filesystem::create_directory(root);
    data_ = root / "data";
    log_ = root / "server.log";
    dir_.Write("pg/password", kPassword);
    if (::geteuid() == 0) {
      Shell("chown -R postgres " + ShellQuoted(root.string()) + " && chmod 755 " +
            ShellQuoted(dir_.path().string()));
    }
    Check(AsServer(std::string(TESSALINE_PG_BIN) + "/initdb -D " + ShellQuoted(data_.string()) +
                   " -U " + kUser + " --pwfile=" + ShellQuoted((root / "password").string()) +
                   " -A scram-sha-256 -E UTF8 --locale=C --no-sync >" +
                   ShellQuoted((root / "initdb.log").string()) + " 2>&1"),
          "initdb");
    // Another program may take the free port before the server does: then another port.
    for (int attempt = 0; attempt < 3 && !running_; ++attempt) {
      port_ = FreePort();
      running_ = TryStart() == 0;
    }
    if (!running_) throw std::runtime_error("pg_ctl start failed:\n" + ServerLog());
  }
  ~PgServer() { Stop(); }
  PgServer(const PgServer&) = delete;
  PgServer& operator=(const PgServer&) = delete;

  void Start() {
    if (running_) return;
    Check(TryStart(), "pg_ctl start");
    running_ = true;
  }

  void Stop() {
    if (!running_) return;
    AsServer(std::string(TESSALINE_PG_BIN) + "/pg_ctl -D " + ShellQuoted(data_.string()) +
             " -m fast -w -t 60 stop >/dev/null");
    running_ = false;
  }

  int port() const { return port_; }

  // An ODBC connection string for `database` (the server's first database is `postgres`).
  std::string Connection(const std::string& database = "postgres",
                         const std::string& password = kPassword) const {
    return ConnectionAs(kUser, password, database);
  }
  // The same for another login (made with CREATE ROLE ... LOGIN PASSWORD).
  std::string ConnectionAs(const std::string& user, const std::string& password,
                           const std::string& database) const {
    return std::string("Driver=") + TESSALINE_PSQLODBC +
           ";Server=127.0.0.1;Port=" + std::to_string(port_) + ";Database=" + database +
           ";Uid=" + user + ";Pwd=" + password + ";";
  }

  std::string ServerLog() const { return ReadWholeFile(log_); }

 private:
  int TryStart() const {
    const std::string options = "-p " + std::to_string(port_) +
                                " -c listen_addresses=127.0.0.1 -c unix_socket_directories=" +
                                (dir_.path() / "pg").string() + (fsyncOff_ ? " -c fsync=off" : "");
    return AsServer(std::string(TESSALINE_PG_BIN) + "/pg_ctl -D " + ShellQuoted(data_.string()) +
                    " -l " + ShellQuoted(log_.string()) + " -w -t 60 -o " + ShellQuoted(options) +
                    " start >/dev/null");
  }
  static std::string ShellQuoted(const std::string& arg) {
    std::string quoted = "'";
    for (const char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
  }
  static int Shell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  static int AsServer(const std::string& command) {
    if (::geteuid() != 0) return Shell(command);
    return Shell("runuser -u postgres -- sh -c " + ShellQuoted(command));
  }
  static void Check(int status, const char* what) {
    if (status != 0)
      throw std::runtime_error(std::string(what) + " failed: " + std::to_string(status));
  }
  static int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("no free port");
    }
    const int port = ntohs(address.sin_port);
    ::close(fd);
    return port;
  }

  TempDir dir_;
  std::filesystem::path data_;
  std::filesystem::path log_;
  int port_ = 0;
  bool running_ = false;
  bool fsyncOff_ = true;
};

}  // namespace tessaline::testing
