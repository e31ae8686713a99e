#pragma once
// The plant's released jobs and its stations, in two tables beside tessaline_units (PostgreSQL,
// made by the administrator's `records setup`):
//
// - `tessaline_jobs`: every job engineering published, with its product, content hash, the
//   document as it was published (its text, byte for byte), its signer, its state (`released`
//   or `retired`), who published it (the database's user) from which host, and when (the
//   server's clock). One job is released per product (a unique index over the released rows):
//   publishing a new one retires the one before in the same transaction.
// - `tessaline_stations`: one row per station PC (its host), written by the station itself at
//   most every few seconds: its product, the job it loads, its state, its counters, and when the
//   server last heard of it (the server's clock).
//
// Engineering's role may publish and retire; a station's role may read the jobs and write its
// own row; the readers' role reads both and the views.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/odbc.h"

namespace tessaline::records {

inline constexpr std::string_view kJobTable = "tessaline_jobs";
inline constexpr std::string_view kStationTable = "tessaline_stations";
inline constexpr std::string_view kEngineeringRole = "tessaline_engineering";
inline constexpr std::string_view kReleasedView = "tessaline_released_jobs";
inline constexpr std::string_view kStationStatusView = "tessaline_station_status";
// A station whose row was not written for this long is marked as not seen.
inline constexpr int kStationSilentSeconds = 60;

// A product's name: 1 to 64 letters, digits, '.', '_' or '-', beginning with a letter or a digit
// (it is shown on screens and kept in file names' company).
bool ValidProductName(std::string_view product);

// The statements `records setup` runs for the two tables, their roles' rights and their views
// (PostgreSQL), after those of tessaline_units (whose roles they take for granted).
std::vector<std::string> PlantJobsSetupSql();

// A row of tessaline_jobs.
struct PublishedJob {
  std::int64_t id = 0;
  std::string product;
  std::string sha256;  // the job's content hash
  std::string name;    // the job file's name it was published from
  std::string document;
  std::optional<std::string> signer;  // the signer's key id
  std::string state;                  // "released" or "retired"
  std::string publishedBy;            // the database's user
  std::string host;
  std::string publishedAt;  // the server's clock, ISO 8601 with its offset
  std::optional<std::string> retiredAt;
  std::int64_t documentBytes = 0;  // the document's length in bytes, as the server counts it
  bool released() const { return state == "released"; }
};

enum class PublishOutcome : std::uint8_t {
  Published,        // released; `retired` tells whether one was retired for it
  AlreadyReleased,  // this very job (its hash) is the product's released one: nothing changed
  Failed,           // `error` says why (a unique violation: another publish came at once)
};
// Publishes `job` (its document, hash, name, signer and host; the rest the server fills) as
// the released job of its product, retiring the one before, in one transaction. `published` is
// told the new row (or the one already released), `retired` the one it retired.
PublishOutcome PublishJob(OdbcConnection& connection, const PublishedJob& job,
                          PublishedJob& published, std::optional<PublishedJob>& retired,
                          OdbcError& error);

// Retires the released job of `product`; `retired` is told it (nullopt: none was released).
OdbcError RetireJob(OdbcConnection& connection, std::string_view product,
                    std::optional<PublishedJob>& retired);

// Every job of `product` (all products when empty), by product then newest first; without the
// documents unless asked for.
OdbcError ListJobs(OdbcConnection& connection, std::string_view product,
                   std::vector<PublishedJob>& jobs, bool withDocuments = false);

// The released job of `product` (nullopt: none); its document only with `withDocument`.
OdbcError ReleasedJob(OdbcConnection& connection, std::string_view product,
                      std::optional<PublishedJob>& released, bool withDocument);

// A station's own row.
struct StationRow {
  std::string host;
  std::string product;
  std::string job;        // the job's name ("" when none)
  std::string jobSha256;  // "" when none
  std::string state;      // StationRowState's names
  std::int64_t loaded = 0;
  std::int64_t failed = 0;
  std::int64_t recordsWaiting = 0;
  // Read back only: the server's clock at the last write, and whether that is longer ago than
  // kStationSilentSeconds (the server's clock again).
  std::string lastSeen;
  std::int64_t secondsSilent = 0;
  bool silent = false;
};
// Writes (inserts or replaces) the station's row, its last_seen the server's now().
OdbcError WriteStationRow(OdbcConnection& connection, const StationRow& row);
// Every station's row, by host.
OdbcError ListStations(OdbcConnection& connection, std::vector<StationRow>& rows);

}  // namespace tessaline::records
