#include "records/plant_jobs.h"

#include <charconv>

#include "records/unit_table.h"

namespace tessaline::records {
namespace {

// A time column as ISO 8601 in UTC, as the server's clock gave it.
std::string UtcText(const std::string& column) {
  return "to_char(" + column + " AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"')";
}

std::string JobColumns(bool withDocument) {
  return "id, product, sha256, name, " + std::string(withDocument ? "document" : "''") +
         ", signer, state, published_by, host, " + UtcText("published_at") + ", " +
         UtcText("retired_at") + ", octet_length(document)";
}

std::int64_t Integer(const std::optional<std::string>& text) {
  std::int64_t value = 0;
  if (text) std::from_chars(text->data(), text->data() + text->size(), value);
  return value;
}

PublishedJob JobOfRow(OdbcRow& row) {
  PublishedJob job;
  if (row.size() < 12) return job;
  job.id = Integer(row[0]);
  job.product = row[1].value_or("");
  job.sha256 = row[2].value_or("");
  job.name = row[3].value_or("");
  job.document = std::move(row[4]).value_or("");
  job.signer = row[5];
  job.state = row[6].value_or("");
  job.publishedBy = row[7].value_or("");
  job.host = row[8].value_or("");
  job.publishedAt = row[9].value_or("");
  job.retiredAt = row[10];
  job.documentBytes = Integer(row[11]);
  return job;
}

OdbcValue TextOrNull(const std::optional<std::string>& text) {
  if (!text) return std::monostate{};
  return *text;
}

}  // namespace

bool ValidProductName(std::string_view product) {
  if (product.empty() || product.size() > 64) return false;
  const auto alnum = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  };
  if (!alnum(product.front())) return false;
  for (const char c : product) {
    if (!alnum(c) && c != '.' && c != '_' && c != '-') return false;
  }
  return true;
}

std::vector<std::string> PlantJobsSetupSql() {
  const std::string jobs(kJobTable), stations(kStationTable), engineering(kEngineeringRole);
  const std::string station(kStationRole), reader(kReaderRole);
  return {
      "CREATE TABLE IF NOT EXISTS " + jobs +
          " (id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY, product TEXT NOT NULL, "
          "sha256 TEXT NOT NULL, name TEXT NOT NULL, document TEXT NOT NULL, signer TEXT, "
          "state TEXT NOT NULL DEFAULT 'released' CHECK (state IN ('released', 'retired')), "
          "published_by TEXT NOT NULL DEFAULT current_user, host TEXT NOT NULL, "
          "published_at TIMESTAMP WITH TIME ZONE NOT NULL DEFAULT now(), "
          "retired_at TIMESTAMP WITH TIME ZONE, "
          "CHECK ((state = 'retired') = (retired_at IS NOT NULL)))",
      // One released job per product: a second publish at the same moment fails whole.
      "CREATE UNIQUE INDEX IF NOT EXISTS " + jobs + "_released ON " + jobs +
          " (product) WHERE state = 'released'",
      "CREATE TABLE IF NOT EXISTS " + stations +
          " (host TEXT NOT NULL PRIMARY KEY, product TEXT, job TEXT, job_sha256 TEXT, "
          "state TEXT NOT NULL, loaded BIGINT NOT NULL DEFAULT 0, failed BIGINT NOT NULL "
          "DEFAULT 0, records_waiting BIGINT NOT NULL DEFAULT 0, "
          "last_seen TIMESTAMP WITH TIME ZONE NOT NULL DEFAULT now())",
      "DO $$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = '" + engineering +
          "') THEN CREATE ROLE " + engineering + " NOLOGIN; END IF; END $$",
      "DO $$ BEGIN EXECUTE format('GRANT USAGE ON SCHEMA %I TO " + engineering +
          "', current_schema()); END $$",
      // Engineering names the job and its product; who, when and the state are the server's.
      "GRANT SELECT ON " + jobs + " TO " + engineering + ", " + station + ", " + reader,
      "GRANT INSERT (product, sha256, name, document, signer, host), UPDATE (state, "
      "retired_at) ON " +
          jobs + " TO " + engineering,
      "GRANT SELECT, INSERT, UPDATE ON " + stations + " TO " + station,
      "GRANT SELECT ON " + stations + " TO " + reader + ", " + engineering,
      "CREATE OR REPLACE VIEW " + std::string(kReleasedView) +
          " AS SELECT product, name, sha256, signer, published_by, host, published_at FROM " +
          jobs + " WHERE state = 'released'",
      "CREATE OR REPLACE VIEW " + std::string(kStationStatusView) +
          " AS SELECT host, product, job, job_sha256, state, loaded, failed, records_waiting, "
          "last_seen, now() - last_seen > interval '" +
          std::to_string(kStationSilentSeconds) + " seconds' AS not_seen FROM " + stations,
      "GRANT SELECT ON " + std::string(kReleasedView) + ", " + std::string(kStationStatusView) +
          " TO " + reader + ", " + engineering,
  };
}

PublishOutcome PublishJob(OdbcConnection& connection, const PublishedJob& job,
                          PublishedJob& published, std::optional<PublishedJob>& retired,
                          OdbcError& error) {
  retired.reset();
  if (error = connection.Begin(); error.failed) return PublishOutcome::Failed;
  const auto fail = [&](OdbcError e) {
    error = std::move(e);
    connection.End(false);
    return PublishOutcome::Failed;
  };
  const std::string jobs(kJobTable);
  OdbcRows rows;
  // The released row is locked: a publish or retire of the same product waits for this one.
  if (OdbcError e = connection.Run("SELECT " + JobColumns(false) + " FROM " + jobs +
                                       " WHERE product = ? AND state = 'released' FOR UPDATE",
                                   {job.product}, &rows);
      e.failed) {
    return fail(e);
  }
  if (!rows.empty()) {
    PublishedJob current = JobOfRow(rows.front());
    if (current.sha256 == job.sha256) {
      published = std::move(current);
      error = connection.End(false);
      return error.failed ? PublishOutcome::Failed : PublishOutcome::AlreadyReleased;
    }
    rows.clear();
    if (OdbcError e = connection.Run("UPDATE " + jobs +
                                         " SET state = 'retired', retired_at = now() WHERE "
                                         "product = ? AND state = 'released' RETURNING " +
                                         JobColumns(false),
                                     {job.product}, &rows);
        e.failed) {
      return fail(e);
    }
    if (!rows.empty()) retired = JobOfRow(rows.front());
  }
  rows.clear();
  if (OdbcError e = connection.Run(
          "INSERT INTO " + jobs +
              " (product, sha256, name, document, signer, host) VALUES (?, ?, ?, ?, ?, ?) "
              "RETURNING " +
              JobColumns(false),
          {job.product, job.sha256, job.name, job.document, TextOrNull(job.signer), job.host},
          &rows);
      e.failed) {
    return fail(e);
  }
  if (!rows.empty()) published = JobOfRow(rows.front());
  if (error = connection.End(true); error.failed) return PublishOutcome::Failed;
  return PublishOutcome::Published;
}

OdbcError RetireJob(OdbcConnection& connection, std::string_view product,
                    std::optional<PublishedJob>& retired) {
  retired.reset();
  OdbcRows rows;
  OdbcError error = connection.Run("UPDATE " + std::string(kJobTable) +
                                       " SET state = 'retired', retired_at = now() WHERE "
                                       "product = ? AND state = 'released' RETURNING " +
                                       JobColumns(false),
                                   {std::string(product)}, &rows);
  if (!error.failed && !rows.empty()) retired = JobOfRow(rows.front());
  return error;
}

OdbcError ListJobs(OdbcConnection& connection, std::string_view product,
                   std::vector<PublishedJob>& jobs, bool withDocuments) {
  jobs.clear();
  std::vector<OdbcValue> parameters;
  std::string sql = "SELECT " + JobColumns(withDocuments) + " FROM " + std::string(kJobTable);
  if (!product.empty()) {
    sql += " WHERE product = ?";
    parameters.emplace_back(std::string(product));
  }
  sql += " ORDER BY product COLLATE \"C\", id DESC";
  return connection.Stream(sql, parameters, [&](OdbcRow& row) {
    jobs.push_back(JobOfRow(row));
    return true;
  });
}

OdbcError ReleasedJob(OdbcConnection& connection, std::string_view product,
                      std::optional<PublishedJob>& released, bool withDocument) {
  released.reset();
  OdbcRows rows;
  OdbcError error =
      connection.Run("SELECT " + JobColumns(withDocument) + " FROM " + std::string(kJobTable) +
                         " WHERE product = ? AND state = 'released'",
                     {std::string(product)}, &rows);
  if (!error.failed && !rows.empty()) released = JobOfRow(rows.front());
  return error;
}

OdbcError WriteStationRow(OdbcConnection& connection, const StationRow& row) {
  const auto textOrNull = [](const std::string& text) -> OdbcValue {
    if (text.empty()) return std::monostate{};
    return text;
  };
  return connection.Run(
      "INSERT INTO " + std::string(kStationTable) +
          " (host, product, job, job_sha256, state, loaded, failed, records_waiting, last_seen) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, now()) ON CONFLICT (host) DO UPDATE SET product = "
          "EXCLUDED.product, job = EXCLUDED.job, job_sha256 = EXCLUDED.job_sha256, state = "
          "EXCLUDED.state, loaded = EXCLUDED.loaded, failed = EXCLUDED.failed, "
          "records_waiting = EXCLUDED.records_waiting, last_seen = now()",
      {row.host, textOrNull(row.product), textOrNull(row.job), textOrNull(row.jobSha256), row.state,
       row.loaded, row.failed, row.recordsWaiting});
}

OdbcError ListStations(OdbcConnection& connection, std::vector<StationRow>& rows) {
  rows.clear();
  return connection.Stream(
      "SELECT host, product, job, job_sha256, state, loaded, failed, records_waiting, " +
          UtcText("last_seen") +
          ", CAST(floor(extract(epoch FROM now() - last_seen)) AS BIGINT) FROM " +
          std::string(kStationTable) + " ORDER BY host COLLATE \"C\"",
      {}, [&](OdbcRow& r) {
        if (r.size() < 10) return true;
        StationRow row;
        row.host = r[0].value_or("");
        row.product = r[1].value_or("");
        row.job = r[2].value_or("");
        row.jobSha256 = r[3].value_or("");
        row.state = r[4].value_or("");
        row.loaded = Integer(r[5]);
        row.failed = Integer(r[6]);
        row.recordsWaiting = Integer(r[7]);
        row.lastSeen = r[8].value_or("");
        row.secondsSilent = Integer(r[9]);
        row.silent = row.secondsSilent > kStationSilentSeconds;
        rows.push_back(std::move(row));
        return true;
      });
}

}  // namespace tessaline::records
