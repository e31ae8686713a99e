#pragma once
// A unit record as the plant keeps it: the station's record (one line of the unit log, as
// station/unit_record.h writes it) with the unit's unique id and the station's host, and the
// questions asked of many of them ("what does each programmer hold?"). Records read from the log
// and records read back from the server go through the same functions, so both answer alike.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/os_error.h"

namespace tessaline::records {

// A record's unique id is made with the record (`unitId`: station::NewUnitId, in
// station::RecordOfUnit), so that the same unit is the same row wherever it is sent from and
// however often.
//
// The id of a record that has none (written before records had one): 32 hex digits of the
// SHA-256 of the station's host, the log's identity, the line's offset in the log and the line
// itself. The same line of the same log is the same unit every time it is read, so an old log is
// forwarded exactly once; another line at that offset (a log replaced) is another unit.
std::string DerivedUnitId(std::string_view host, std::string_view logIdentity, std::uint64_t offset,
                          std::string_view line);

// The log's identity for DerivedUnitId: its absolute, normalised path in UTF-8, the same
// whichever way the path was given.
std::string LogIdentity(const std::filesystem::path& log);

// "2026-12-16T08:20:11+01:00" (or ...Z, fractions of a second allowed) as an instant; nullopt
// for anything else.
std::optional<std::chrono::sys_seconds> ParseIsoTime(std::string_view text);

struct PlantRecord {
  std::string unitId;
  std::string host;                              // the station's host
  std::string text;                              // the record as written (one JSON object)
  nlohmann::json record;                         // the same, parsed
  std::optional<std::chrono::sys_seconds> when;  // its `time` as an instant

  std::string Text(const char* field) const;  // a text field, "" when absent
  bool Loaded() const { return Text("outcome") == "ok"; }
};

// One line of the unit log as a plant record; nullopt when the line is no unit record (a line
// cut off by a power cut, or damaged). `host` is used when the record names none (today's
// records do not).
std::optional<PlantRecord> RecordFromLine(std::string_view line, std::string_view host,
                                          std::string_view logIdentity, std::uint64_t offset);

// The same for a record read back from the server.
std::optional<PlantRecord> RecordFromRow(std::string unitId, std::string host,
                                         std::string_view text);

struct LogReadResult {
  std::vector<PlantRecord> records;
  std::vector<std::uint64_t> skippedLines;  // line numbers (from 1) that are no unit record
  OsError osError{};                        // the log could not be read
  bool notRegularFile = false;  // the log is a FIFO, a device or a socket: refused, not read
};

// A unit log read one line at a time, so that a log of any length takes the room of one line:
// the records in the log's order, and again any record by its offset.
class LogReader {
 public:
  // Opens `log` for reading: the one place a log is opened to be read. Only a regular file is
  // read (core/regular_file.h): a FIFO, a device or a socket is refused, and `notRegularFile`
  // (when given) says so. nullptr and `error` set when it cannot be. Records that name no host
  // take `host`.
  static std::unique_ptr<LogReader> Open(const std::filesystem::path& log, std::string_view host,
                                         OsError& error, bool* notRegularFile = nullptr);
  ~LogReader();
  LogReader(const LogReader&) = delete;
  LogReader& operator=(const LogReader&) = delete;

  enum class Line : std::uint8_t {
    Record,    // `record` holds the line's record
    NoRecord,  // a line that is no unit record (cut off, or damaged)
    End,       // the end of the log, or a read failed (error())
  };
  // The next line that is not empty, up to the end the log had when Next met it (what a station
  // appends after that is for the next reading). A last line without its end is a record being
  // written, or one cut off: not yet a record (NoRecord).
  Line Next(PlantRecord& record);
  std::uint64_t lineNumber() const { return lineNumber_; }  // of the line Next read, from 1
  std::uint64_t offset() const { return lineOffset_; }      // its first byte's offset

  // The record of the line at `offset` (one Next gave), read again; nullopt when it is none any
  // more or the read failed.
  std::optional<PlantRecord> RecordAt(std::uint64_t offset);

  const OsError& error() const { return error_; }

 private:
  struct File;
  LogReader(std::unique_ptr<File> file, std::string host, std::string identity);
  bool ReadLine(std::string& line, bool& complete, std::uint64_t& length);

  std::unique_ptr<File> file_;
  std::string host_;
  std::string identity_;
  std::string line_;
  std::uint64_t lineNumber_ = 0;
  std::uint64_t lineOffset_ = 0;
  std::uint64_t nextOffset_ = 0;
  OsError error_{};
};

// Every record of a log, in the log's order (LogReader's rule on what is read).
LogReadResult ReadLog(const std::filesystem::path& log, std::string_view host);

struct RecordQuery {
  std::vector<std::string> serials;               // empty: every programmer
  std::optional<std::chrono::sys_seconds> since;  // only records from then on
  bool history = false;                           // every record, not only the latest good one
  std::string workOrder;                          // only this work order's records ("": any)
  // The recall of a job (its SHA-256, RecallJob): only the programmers whose latest load is this
  // job, and after them every load of it whose record names no serial. Not with `history`.
  std::string job;
};

// The job of a recall as `records --job` takes it: the 64 hex digits of its SHA-256, in either
// case, in lower case; nullopt for anything else (a prefix too: a recall names one job).
std::optional<std::string> RecallJob(std::string_view text);

// What the plant asks: per programmer serial, the latest record of a successful download (what
// the programmer holds now), ordered by serial (bytes); with `history`, every record of those
// serials, ordered by serial and then as written. The latest is the last one written: in a log
// the later line, in the table the row the server received last, whatever the records' `time`
// says (a station's clock may be set back). A record without a serial names no programmer and is
// left out; a record whose time cannot be read is left out once `since` is given. `workOrder`,
// like the serials and `since`, chooses the records before the latest is picked: the latest of
// the work order's records per serial.
//
// A recall (`job`) asks which programmers hold the job now: of each serial its latest load (the
// latest record of a successful download, as above), when that load is the job. A box loaded
// with the job and later with another is not named; one whose later load failed is named: nothing
// else was ever loaded into it that worked, so it may still hold the job (or what the failed
// download left of another) and must be looked at. A load without a serial names no box,
// and whether it was loaded again cannot be told: every such load of the job is named, after the
// programmers, so that none is missed.
//
// Counts: whether a record takes part in the answer at all (its serial, its time, its outcome).
bool Counts(const PlantRecord& record, const RecordQuery& query);
// Recalled: whether a record that counts is of the recalled job (always without `job`).
bool Recalled(const PlantRecord& record, const RecordQuery& query);

// The answer built from records given in the order written, keeping per serial only where its
// chosen records are (`place`: an offset in the log, an index), never the records themselves.
class RecordSelection {
 public:
  explicit RecordSelection(RecordQuery query) : query_(std::move(query)) {}
  void Add(const PlantRecord& record, std::uint64_t place);
  // The places of the answer in its order; the selection is empty after.
  std::vector<std::uint64_t> TakePlaces();

 private:
  RecordQuery query_;
  // Per serial its latest record's place, and whether it is of the recalled job.
  std::map<std::string, std::pair<std::uint64_t, bool>, std::less<>> latest_;
  std::map<std::string, std::vector<std::uint64_t>, std::less<>> history_;
  std::vector<std::uint64_t> noSerial_;  // a recall: the job's loads without a serial
};

// The same for records in memory.
std::vector<PlantRecord> Select(const std::vector<PlantRecord>& records, const RecordQuery& query);

}  // namespace tessaline::records
