#include "records/plant_record.h"

#include <algorithm>
#include <istream>
#include <map>

#include "core/json_document.h"
#include "core/regular_file.h"
#include "core/sha256.h"
#include "core/utf8_path.h"

namespace tessaline::records {
namespace {

// Digits at text[at, at + count) as a number; nullopt when any is not a digit.
std::optional<int> Digits(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

std::string DerivedUnitId(std::string_view host, std::string_view logIdentity, std::uint64_t offset,
                          std::string_view line) {
  Sha256 hash;
  hash.Update("tessaline unit\n");
  hash.Update(host);
  hash.Update("\n");
  hash.Update(logIdentity);
  hash.Update("\n" + std::to_string(offset) + "\n");
  hash.Update(line);
  return LowerHex(hash.Final()).substr(0, 32);
}

std::string LogIdentity(const std::filesystem::path& log) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(log, error);
  if (error) absolute = log;
  return Utf8Of(absolute.lexically_normal());
}

std::optional<std::chrono::sys_seconds> ParseIsoTime(std::string_view t) {
  const auto year = Digits(t, 0, 4), month = Digits(t, 5, 2), day = Digits(t, 8, 2);
  const auto hour = Digits(t, 11, 2), minute = Digits(t, 14, 2), second = Digits(t, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second || t[4] != '-' || t[7] != '-' ||
      (t[10] != 'T' && t[10] != ' ') || t[13] != ':' || t[16] != ':') {
    return std::nullopt;
  }
  std::size_t at = 19;
  if (at < t.size() && t[at] == '.') {
    ++at;
    const std::size_t first = at;
    while (at < t.size() && t[at] >= '0' && t[at] <= '9') ++at;
    if (at == first) return std::nullopt;
  }
  int offsetMinutes = 0;
  if (at < t.size() && t[at] == 'Z') {
    ++at;
  } else if (at < t.size() && (t[at] == '+' || t[at] == '-')) {
    const auto oh = Digits(t, at + 1, 2), om = Digits(t, at + 4, 2);
    if (!oh || !om || at + 3 >= t.size() || t[at + 3] != ':' || *oh > 23 || *om > 59) {
      return std::nullopt;
    }
    offsetMinutes = (t[at] == '+' ? 1 : -1) * (*oh * 60 + *om);
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at != t.size()) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year{*year},
                                         std::chrono::month{static_cast<unsigned>(*month)},
                                         std::chrono::day{static_cast<unsigned>(*day)}};
  if (!date.ok() || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
  return std::chrono::sys_days{date} + std::chrono::hours{*hour} + std::chrono::minutes{*minute} +
         std::chrono::seconds{*second} - std::chrono::minutes{offsetMinutes};
}

std::string PlantRecord::Text(const char* field) const {
  const auto it = record.find(field);
  return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<PlantRecord> RecordFromRow(std::string unitId, std::string host,
                                         std::string_view text) {
  PlantRecord r;
  r.record = ParseJsonDocument(text).value;
  if (!r.record.is_object()) return std::nullopt;
  const auto time = r.record.find("time");
  if (time == r.record.end() || !time->is_string()) return std::nullopt;
  r.when = ParseIsoTime(time->get<std::string>());
  r.unitId = std::move(unitId);
  r.host = std::move(host);
  r.text = std::string(text);
  return r;
}

std::optional<PlantRecord> RecordFromLine(std::string_view line, std::string_view host,
                                          std::string_view logIdentity, std::uint64_t offset) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::optional<PlantRecord> r = RecordFromRow("", std::string(host), line);
  if (!r) return std::nullopt;
  const std::string id = r->Text("unitId");
  r->unitId = !id.empty() ? id : DerivedUnitId(host, logIdentity, offset, line);
  if (const std::string named = r->Text("host"); !named.empty()) r->host = named;
  return r;
}

LogReadResult ReadLog(const std::filesystem::path& log, std::string_view host) {
  LogReadResult result;
  // A FIFO would wait for a writer forever, /dev/zero would fill the memory with one line.
  const ReadOpenResult opened = OpenRegularFileForReading(log);
  if (opened.fault != ReadOpenFault::None) {
    result.notRegularFile = opened.fault == ReadOpenFault::NotRegularFile;
    result.osError = OsError::Errno(opened.osError != 0 ? opened.osError : EIO);
    return result;
  }
  FileReadBuffer buffer(opened.file.get());
  std::istream in(&buffer);
  const std::string identity = LogIdentity(log);
  std::string line;
  std::uint64_t offset = 0;
  std::uint64_t number = 0;
  while (std::getline(in, line)) {
    ++number;
    const bool complete = !in.eof();
    if (!line.empty() || complete) {
      // A last line without its end is a record being written, or one cut off: not yet a record.
      std::optional<PlantRecord> r =
          complete ? RecordFromLine(line, host, identity, offset) : std::nullopt;
      if (r) {
        result.records.push_back(std::move(*r));
      } else if (!line.empty()) {
        result.skippedLines.push_back(number);
      }
    }
    offset += line.size() + 1;
  }
  if (in.bad() || buffer.error() != 0) {
    result.osError = OsError::Errno(buffer.error() != 0 ? buffer.error() : EIO);
  }
  return result;
}

std::vector<PlantRecord> Select(const std::vector<PlantRecord>& records, const RecordQuery& query) {
  const auto wanted = [&](const PlantRecord& r) {
    const std::string serial = r.Text("serial");
    if (serial.empty()) return false;
    if (!query.serials.empty() &&
        std::find(query.serials.begin(), query.serials.end(), serial) == query.serials.end()) {
      return false;
    }
    if (query.since && (!r.when || *r.when < *query.since)) return false;
    return query.history || r.Loaded();
  };
  // Positions keep the order of equal times: the later in `records` is the later.
  std::vector<std::size_t> chosen;
  std::map<std::string, std::size_t> latest;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (!wanted(records[i])) continue;
    if (query.history) {
      chosen.push_back(i);
      continue;
    }
    const auto [it, fresh] = latest.try_emplace(records[i].Text("serial"), i);
    const auto when = [&](std::size_t k) {
      return records[k].when.value_or(std::chrono::sys_seconds::min());
    };
    if (!fresh && when(i) >= when(it->second)) it->second = i;
  }
  for (const auto& [serial, i] : latest) chosen.push_back(i);
  std::stable_sort(chosen.begin(), chosen.end(), [&](std::size_t a, std::size_t b) {
    const std::string sa = records[a].Text("serial"), sb = records[b].Text("serial");
    if (sa != sb) return sa < sb;
    const auto wa = records[a].when.value_or(std::chrono::sys_seconds::min());
    const auto wb = records[b].when.value_or(std::chrono::sys_seconds::min());
    if (wa != wb) return wa < wb;
    return a < b;
  });
  std::vector<PlantRecord> out;
  for (const std::size_t i : chosen) out.push_back(records[i]);
  return out;
}

}  // namespace tessaline::records
