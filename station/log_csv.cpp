#include "station/log_csv.h"

#include <istream>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

#include "core/json_document.h"

namespace tessaline::station {
namespace {

std::string Quoted(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (const char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// A cell that a spreadsheet would take for a formula starts with an apostrophe, whichever field
// it comes from: every text cell passes here.
std::string TextCell(std::string text) {
  if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) {
    text.insert(text.begin(), '\'');
  }
  return Quoted(text);
}

std::string Cell(const nlohmann::json& value) {
  if (value.is_null()) return "";
  // A number or true/false is a value of its own, never a formula (-5 stays a number).
  if (value.is_number() || value.is_boolean()) return value.dump();
  if (value.is_string()) return TextCell(value.get<std::string>());
  if (value.is_object()) {
    // failedStep: {"step":"block","block":3,...}
    const auto step = value.find("step");
    if (step == value.end() || !step->is_string()) return "";
    std::string text = step->get<std::string>();
    if (const auto block = value.find("block"); block != value.end() && block->is_number()) {
      text += " " + block->dump();
    }
    return TextCell(text);
  }
  return TextCell(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace

CsvExport LogToCsv(std::istream& log, std::ostream& csv) {
  CsvExport result;
  std::string row;
  for (const std::string_view column : kCsvColumns) {
    if (!row.empty()) row += ',';
    row += column;
  }
  csv << row << "\r\n";

  std::string line;
  for (std::size_t number = 1; std::getline(log, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    const nlohmann::json record = ParseJsonDocument(line).value;
    if (!record.is_object()) {
      result.skipped.push_back(number);
      continue;
    }
    row.clear();
    bool first = true;
    for (const std::string_view column : kCsvColumns) {
      const auto it = record.find(column);
      if (!first) row += ',';
      if (it != record.end()) row += Cell(*it);
      first = false;
    }
    csv << row << "\r\n";
    ++result.rows;
    if (!csv) break;  // the output failed: the rest would reach no one
  }
  return result;
}

}  // namespace tessaline::station
