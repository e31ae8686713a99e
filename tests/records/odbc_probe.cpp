// The records path of a build, alone: connects with the connection string given, makes the table,
// inserts a record and inserts it again, then a batch of it and another (one row made). Prints what
// happened; exits 0 when the second insert was refused as a duplicate (SQLSTATE 23505) and the text
// came back as it went. Run by tests/cli/records_odbc_test.cpp against the tests' own server: the
// Linux build as it is, the Windows build under wine, whose odbc32 hands the calls to the host's
// unixODBC.

#include <cstdint>
#include <cstdio>

#include "records/odbc.h"
#include "records/plant_record.h"
#include "records/unit_table.h"

int main(int argc, char** argv) {
  using namespace tessaline::records;
  if (argc != 2) {
    std::fprintf(stderr, "usage: records_odbc_probe CONNECTION\n");
    return 2;
  }
  OdbcError e;
  const auto c = OdbcConnection::Open(argv[1], {}, e);
  if (!c) {
    std::printf("connect: %s %s\n", e.sqlState.c_str(), e.message.c_str());
    return 1;
  }
  Dialect d = DialectFor(c->DbmsName());
  std::printf("dbms: %s\n", c->DbmsName().c_str());
  if (e = EnsureTable(*c, d); e.failed) {
    std::printf("table: %s %s\n", e.sqlState.c_str(), e.message.c_str());
    return 1;
  }
  const std::string serial = "\xE5\x9B\xBA\xE4\xBB\xB6-7";  // 固件-7
  const auto record = RecordFromLine(
      R"({"time":"2026-12-16T08:20:11+08:00","serial":")" + serial + R"(","outcome":"ok"})",
      "probe", "C:\\units.jsonl", 0);
  e = c->Run(InsertSql(d), InsertParameters(d, *record));
  std::printf("insert: %s\n", e.failed ? (e.sqlState + " " + e.message).c_str() : "ok");
  const OdbcError again = c->Run(InsertSql(d), InsertParameters(d, *record));
  std::printf("again: %s\n", again.sqlState.c_str());
  OdbcRows rows;
  e = c->Run("SELECT serial FROM tessaline_units WHERE unit_id = ?", {record->unitId}, &rows);
  const bool same = !e.failed && rows.size() == 1 && rows[0][0] == serial;
  std::printf("read back: %s\n", same ? "same" : "different");
  std::uint64_t inserted = 0;
  if (d.batchInsert) {
    const auto other =
        RecordFromLine(R"({"time":"2026-12-16T08:20:12+08:00","serial":"\"{x},\\","outcome":"ok"})",
                       "probe", "C:\\units.jsonl", 100);
    e = InsertBatch(*c, d, {&*record, &*other}, inserted);
    std::printf("batch: %s, %llu inserted\n",
                e.failed ? (e.sqlState + " " + e.message).c_str() : "ok",
                static_cast<unsigned long long>(inserted));
    rows.clear();
    e = c->Run("SELECT serial FROM tessaline_units WHERE unit_id = ?", {other->unitId}, &rows);
    if (e.failed || rows.size() != 1 || rows[0][0] != other->Text("serial")) inserted = 0;
  }
  return again.sqlState == "23505" && same && (!d.batchInsert || inserted == 1) ? 0 : 1;
}
