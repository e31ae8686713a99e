#pragma once
// The plant records (--records CONN) in the command line's words, for the station and the
// download alike: the forwarder's status ("records: forwarded 12 / waiting 0", and why records
// wait), the same as JSON, and the end of a run's wait for the last records.

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/interrupt_cancel.h"
#include "cli/platform.h"
#include "core/os_error_text.h"
#include "core/printable_text.h"
#include "core/utf8_path.h"
#include "records/forwarded_log.h"
#include "records/forwarder.h"

namespace tessaline::cli {

inline std::string TableProblemText(records::TableProblem problem) {
  switch (problem) {
    case records::TableProblem::None:
      break;
    case records::TableProblem::Missing:
      return "the table tessaline_units is missing and this login may not make it (the "
             "database's administrator makes it: tessaline-cli records setup)";
    case records::TableProblem::Unreadable:
      return "this login may not read the table tessaline_units";
    case records::TableProblem::OtherShape:
      return "the table tessaline_units lacks a column the records need, or has one of another "
             "type";
    case records::TableProblem::NoUniqueKey:
      return "the table tessaline_units has no unique key on unit_id: a record sent again would "
             "be a second row, so nothing is forwarded into it (see tessaline-cli records setup)";
  }
  return "the table tessaline_units cannot take records";
}

inline std::string RecordsStatusText(const records::ForwarderStatus& s) {
  std::string text = "records: forwarded " + std::to_string(s.forwarded) + " / waiting " +
                     std::to_string(s.waiting);
  const std::string why = s.reason.empty()
                              ? std::string()
                              : " (" + PrintableText(s.reason) +
                                    (s.sqlState.empty() ? "" : ", SQLSTATE " + s.sqlState) + ")";
  switch (s.state) {
    case records::ForwardState::Starting:
    case records::ForwardState::Forwarded:
    case records::ForwardState::Forwarding:
      break;
    case records::ForwardState::Unreachable:
      text += " / server unreachable" + why;
      break;
    case records::ForwardState::Refused:
      text += " / the server refuses a record" + why;
      break;
    case records::ForwardState::LogUnreadable:
      text += " / the log cannot be read (" + OsErrorText(s.osError) + ")";
      break;
    case records::ForwardState::CursorUnwritable:
      text += " / the forwarding cursor cannot be written (" + OsErrorText(s.osError) + ")";
      break;
    case records::ForwardState::TableUnfit:
      text += " / " + TableProblemText(s.table) + why;
      break;
    case records::ForwardState::TooSlow:
      text +=
          " / the server did not finish a statement in time (a locked table or a busy "
          "server)" +
          why;
      break;
    case records::ForwardState::SetAsideUnwritable:
      text += " / a refused record cannot be set aside in " +
              PrintableText(Utf8Of(s.setAsideFile)) + " (" + OsErrorText(s.osError) + ")";
      break;
  }
  if (s.setAside > 0) {
    text += " / set aside " + std::to_string(s.setAside) + " (see " +
            PrintableText(Utf8Of(s.setAsideFile)) + ")";
  }
  if (s.skipped > 0) text += " / " + std::to_string(s.skipped) + " lines not records";
  if (s.cursorReset) text += " / the cursor did not fit the log: all of it sent again";
  return text;
}

inline std::string_view ForwardStateName(records::ForwardState state) {
  switch (state) {
    case records::ForwardState::Starting:
      return "starting";
    case records::ForwardState::Forwarded:
      return "forwarded";
    case records::ForwardState::Forwarding:
      return "forwarding";
    case records::ForwardState::Unreachable:
      return "unreachable";
    case records::ForwardState::Refused:
      return "refused";
    case records::ForwardState::LogUnreadable:
      return "log-unreadable";
    case records::ForwardState::CursorUnwritable:
      return "cursor-unwritable";
    case records::ForwardState::TableUnfit:
      return "table-unfit";
    case records::ForwardState::TooSlow:
      return "too-slow";
    case records::ForwardState::SetAsideUnwritable:
      return "set-aside-unwritable";
  }
  return "starting";
}

// {"state", "forwarded", "waiting", "skipped", "setAside", and why records wait}: the JSON of
// --records.
inline nlohmann::ordered_json RecordsStatusJson(const records::ForwarderStatus& s) {
  nlohmann::ordered_json out;
  out["state"] = ForwardStateName(s.state);
  out["forwarded"] = s.forwarded;
  out["waiting"] = s.waiting;
  out["skipped"] = s.skipped;
  out["setAside"] = s.setAside;
  if (s.setAside > 0 || s.state == records::ForwardState::SetAsideUnwritable) {
    out["setAsideFile"] = Utf8Of(s.setAsideFile);
  }
  if (s.state == records::ForwardState::TableUnfit) {
    constexpr const char* kProblems[] = {"", "missing", "unreadable", "other-shape",
                                         "no-unique-key"};
    out["table"] = kProblems[static_cast<std::size_t>(s.table)];
  }
  if (s.cursorReset) out["cursorReset"] = true;
  if (s.tableWithoutMadeBy) out["tableWithoutMadeBy"] = true;
  if (!s.sqlState.empty()) out["sqlState"] = s.sqlState;
  if (!s.reason.empty()) out["reason"] = s.reason;
  if (s.osError.failed()) out["osError"] = OsErrorText(s.osError);
  return out;
}

// The line that starts a run with --records: where the records go, the password masked.
inline std::string RecordsStartText(const records::ForwardedLog& log) {
  return "records: to " + PrintableText(log.shownConnection()) +
         " (each unit first in the log, then in the table tessaline_units)";
}

// The end of a run: the last records are waited for (a few seconds at most; a Ctrl-C ends the
// wait at once: the first when the run itself ended without one, else the next). `say`, when
// given, prints a line (the wait's reason) if the wait takes more than a moment. Returns the
// status then.
inline records::ForwarderStatus FinishRecords(
    const records::ForwardedLog& log, const InterruptCancel& interrupt,
    const std::function<void(const std::string&)>& say = {}) {
  const auto waiting = [&](const records::ForwarderStatus& s) {
    say(RecordsStatusText(s) + "; waiting up to " +
        std::to_string(records::kFinalForwardLimit.count() / 1000) +
        " s for the last records to reach the table (Ctrl-C ends the wait)");
  };
  return log.Finish(interrupt.interrupted() ? interrupt.abandonToken() : interrupt.token(),
                    records::kFinalForwardLimit,
                    say ? std::function<void(const records::ForwarderStatus&)>(waiting) : nullptr);
}

// The status at the end, and what the records still waiting do.
inline std::string RecordsEndText(const records::ForwarderStatus& s) {
  std::string text = RecordsStatusText(s);
  if (s.tableWithoutMadeBy) {
    text +=
        "; the table has no columns operator_name, work_order, lot yet (each record keeps them "
        "in its record column): `tessaline-cli records setup` adds and fills them";
  }
  if (s.waiting > 0) {
    text +=
        s.waiting == 1 ? "; 1 record waits" : "; " + std::to_string(s.waiting) + " records wait";
    text += " in the log: forwarded at the next start with --records";
  }
  return text;
}

}  // namespace tessaline::cli
