/*
 * Builds one line from a forwarder's status: the two counts first, then a clause for a state that
 * holds records up, then the number of skipped lines.
 */
#pragma once
// The forwarder's status in the command line's words, for the station's counters line once
// `--records` is wired: "records: forwarded 12 / waiting 0", and why records wait.

#include <string>

#include "cli/platform.h"
#include "core/os_error_text.h"
#include "core/printable_text.h"
#include "records/forwarder.h"

namespace tessaline::cli {

inline std::string RecordsStatusText(const records::ForwarderStatus& s) {
  std::string text = "records: forwarded " + std::to_string(s.forwarded) + " / waiting " +
                     std::to_string(s.waiting);
  // Reason "timeout" with state "08001" gives " (timeout, SQLSTATE 08001)". With an empty reason
  // the whole part is left out, the SQLSTATE too.
  const std::string why = s.reason.empty()
                              ? std::string()
                              : " (" + PrintableText(s.reason) +
                                    (s.sqlState.empty() ? "" : ", SQLSTATE " + s.sqlState) + ")";
  switch (s.state) {
    case records::ForwardState::Starting:
    case records::ForwardState::Forwarded:
    // In these states the counts are enough, so nothing is added.
    case records::ForwardState::Forwarding:
      break;
    case records::ForwardState::Unreachable:
      text += " / server unreachable" + why;
      break;
    case records::ForwardState::Refused:
      text += " / the server refuses a record" + why;
      break;
    // This state and the next explain themselves with the system error, not with the reason text
    // used above.
    case records::ForwardState::LogUnreadable:
      text += " / the log cannot be read (" + OsErrorText(s.osError) + ")";
      break;
    case records::ForwardState::CursorUnwritable:
      text += " / the forwarding cursor cannot be written (" + OsErrorText(s.osError) + ")";
      break;
  }
  // Added whatever the state is, but left out when nothing was skipped.
  if (s.skipped > 0) text += " / " + std::to_string(s.skipped) + " lines not records";
  return text;
}

}  // namespace tessaline::cli
