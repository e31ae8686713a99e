// tessaline-cli records setup: the database side of the plant records, made once by the
// database's administrator (the table, the stations' and the readers' roles, the views), or
// printed for review.

#include <iostream>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/records_option.h"
#include "cli/records_status.h"
#include "core/printable_text.h"
#include "records/connection_string.h"
#include "records/odbc.h"
#include "records/plant_jobs.h"
#include "records/unit_table.h"

namespace tessaline::cli {
namespace {

struct SetupOptions {
  std::string connection;
  bool printSql = false;
};

void PrintSql() {
  const std::vector<std::string> statements = records::SetupSql(records::DialectFor("PostgreSQL"));
  std::cout << "-- tessaline-cli records setup: run once as the database's administrator "
               "(PostgreSQL)\n";
  for (const std::string& statement : statements) std::cout << statement << ";\n";
  std::cout << "-- then the table must have a unique key on unit_id alone (records setup checks "
               "it), and each login gets its role:\n"
            << "--   CREATE ROLE station_1 LOGIN PASSWORD '...' IN ROLE " << records::kStationRole
            << ";\n"
            << "--   CREATE ROLE dashboard LOGIN PASSWORD '...' IN ROLE " << records::kReaderRole
            << ";\n"
            << "--   CREATE ROLE engineer_1 LOGIN PASSWORD '...' IN ROLE "
            << records::kEngineeringRole << ";\n";
}

int RunSetup(const SetupOptions& options) {
  if (options.printSql) {
    PrintSql();
    return kExitOk;
  }
  if (options.connection.empty()) {
    std::cerr << "tessaline-cli: error: records setup needs --records CONN (the administrator's "
                 "connection), or --print-sql to show the SQL\n";
    return kExitUsage;
  }
  const std::string shown = PrintableText(records::MaskedConnection(options.connection));
  records::OdbcError error;
  std::unique_ptr<records::OdbcConnection> connection =
      records::OdbcConnection::Open(options.connection, {}, error);
  const auto failed = [&](const std::string& what) {
    std::cerr << "tessaline-cli: error: records setup (" << shown << "): " << what
              << (error.message.empty() ? "" : ": " + PrintableText(error.message))
              << (error.sqlState.empty() ? "" : " [SQLSTATE " + error.sqlState + "]")
              << "; nothing was changed\n";
    return kExitIo;
  };
  if (!connection) return failed("cannot connect");
  const records::Dialect dialect = records::DialectFor(connection->DbmsName());
  if (records::SetupSql(dialect).empty()) {
    error = {};
    return failed("the server is " + PrintableText(connection->DbmsName()) +
                  "; setup knows PostgreSQL only (--print-sql shows what to adapt)");
  }
  records::TableProblem problem = records::TableProblem::None;
  error = records::Setup(*connection, dialect, problem);
  if (problem != records::TableProblem::None) return failed(TableProblemText(problem));
  if (error.failed) return failed("the server refused it");
  std::cout << "records setup: the table " << records::kUnitTable
            << " (unique unit_id, received_seq), the roles " << records::kStationRole
            << " (INSERT, SELECT on the table) and " << records::kReaderRole
            << " (SELECT on the table and the views), the views " << records::kLatestView << " and "
            << records::kPerDayView << "\n"
            << "the tables " << records::kJobTable << " (one released job per product) and "
            << records::kStationTable << ", the role " << records::kEngineeringRole
            << " (publishes and retires jobs; stations read them and write their own row), the "
               "views "
            << records::kReleasedView << " and " << records::kStationStatusView << "\n"
            << "give each station's login the role " << records::kStationRole << ", each reader's "
            << records::kReaderRole << " and each engineer's " << records::kEngineeringRole
            << " (GRANT " << records::kStationRole << " TO station_1;)\n";
  return kExitOk;
}

}  // namespace

void RegisterRecordsSetup(CLI::App& records, Context& context) {
  auto options = std::make_shared<SetupOptions>();
  auto* verb = records.add_subcommand(
      "setup",
      "Make the database side once, as its administrator: the tables tessaline_units, "
      "tessaline_jobs and tessaline_stations, the roles tessaline_station, tessaline_reader and "
      "tessaline_engineering and the views for dashboards (PostgreSQL)");
  AddRecordsOption(*verb, options->connection,
                   "The administrator's ODBC connection string or data source name");
  verb->add_flag("--print-sql", options->printSql,
                 "Print the SQL for review instead (run nothing, no connection needed)");
  verb->callback([&context, options] { context.exitCode = RunSetup(*options); });
}

}  // namespace tessaline::cli
