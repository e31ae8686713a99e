#pragma once
// --operator NAME, --work-order ID and --lot ID, as every verb that loads units takes them: who
// made each unit, in its record. Each text is checked by the station's rule
// (station::CheckMadeByText); these are its words on the command line. An option given with an
// empty text is refused, as an empty --records is.

#include <CLI/CLI.hpp>
#include <string>

#include "station/unit_record.h"

namespace tessaline::cli {

inline std::string MadeByFaultText(station::MadeByFault fault) {
  switch (fault) {
    case station::MadeByFault::None:
      return {};
    case station::MadeByFault::NotUtf8:
      return "holds bytes that are not UTF-8";
    case station::MadeByFault::Control:
      return "holds a control character (a line end, a tab or an escape)";
    case station::MadeByFault::OuterSpace:
      return "starts or ends with a space";
    case station::MadeByFault::TooLong:
      return "is longer than " + std::to_string(station::kMadeByMaxLength) + " characters";
  }
  return {};
}

// A check for one of the three options' values, in CLI11's form ("" when it passes).
inline CLI::Validator MadeByValidator(const std::string& what) {
  return CLI::Validator(
      [what](std::string& text) -> std::string {
        // Given but empty is a shell variable that was not set, not "nobody": the units would
        // go without it unnoticed.
        if (text.empty()) return what + " is empty: give it, or leave the option out";
        const station::MadeByFault fault = station::CheckMadeByText(text);
        if (fault == station::MadeByFault::None) return {};
        // Printed printable, as every message of the command line's parser (main.cpp).
        return what + " '" + text + "' " + MadeByFaultText(fault);
      },
      "TEXT");
}

inline void AddMadeByOptions(CLI::App& verb, station::MadeBy& madeBy) {
  verb.add_option("--operator", madeBy.operatorName,
                  "Who runs the programmers: named in every unit's record (up to " +
                      std::to_string(station::kMadeByMaxLength) + " characters)")
      ->check(MadeByValidator("the operator"))
      ->option_text("NAME");
  verb.add_option("--work-order", madeBy.workOrder,
                  "The work order the units are made for: in every unit's record")
      ->check(MadeByValidator("the work order"))
      ->option_text("ID");
  verb.add_option("--lot", madeBy.lot, "The lot of the units: in every unit's record")
      ->check(MadeByValidator("the lot"))
      ->option_text("ID");
}

}  // namespace tessaline::cli
