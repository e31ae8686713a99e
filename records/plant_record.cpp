#include "records/plant_record.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "core/json_document.h"
#include "core/regular_file.h"
#include "core/utf8_path.h"
#include "platform/crypto.h"

namespace tessaline::records {
namespace {

// Digits at text[at, at + count) as a number; nullopt when any is not a digit.
std::optional<int> Digits(std::string_view text, std::size_t at, std::size_t count) {
  // Running past the end counts as no number, which lets ParseIsoTime probe fixed positions in a
  // text of any length.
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
  crypto::Sha256 hash;
  hash.Update("tessaline unit\n");
  hash.Update(host);
  hash.Update("\n");
  hash.Update(logIdentity);
  hash.Update("\n");
  hash.Update(std::to_string(offset));
  hash.Update("\n");
  hash.Update(line);
  return crypto::LowerHex(hash.Final()).substr(0, 32);
}

std::string LogIdentity(const std::filesystem::path& log) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(log, error);
  if (error) absolute = log;
  // Normalising works on the text alone: /a/b/../unit.log becomes /a/unit.log without asking the
  // disk.
  return Utf8Of(absolute.lexically_normal());
}

std::optional<std::chrono::sys_seconds> ParseIsoTime(std::string_view t) {
  const auto year = Digits(t, 0, 4), month = Digits(t, 5, 2), day = Digits(t, 8, 2);
  const auto hour = Digits(t, 11, 2), minute = Digits(t, 14, 2), second = Digits(t, 17, 2);
  // The digit checks come first: a readable second proves at least 19 characters, so the
  // separators can be indexed.
  if (!year || !month || !day || !hour || !minute || !second || t[4] != '-' || t[7] != '-' ||
      (t[10] != 'T' && t[10] != ' ') || t[13] != ':' || t[16] != ':') {
    return std::nullopt;
  }
  std::size_t at = 19;
  // A fraction needs at least one digit and is then dropped: 11.9 counts as second 11.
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
    // For +01:00 at position 19, the hours are at 20, the colon at 22 and the minutes at 23.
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
  // Second 60, a leap second, passes; the sum below carries it into the next minute.
  if (!date.ok() || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
  // Local time minus its offset is UTC: 08:20:11+01:00 gives 07:20:11, and 08:20:11-05:00 gives
  // 13:20:11.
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
  // Removed before the text is stored and hashed, so the CR of a CRLF log enters neither.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::optional<PlantRecord> r = RecordFromRow("", std::string(host), line);
  if (!r) return std::nullopt;
  const std::string id = r->Text("unitId");
  r->unitId = !id.empty() ? id : DerivedUnitId(host, logIdentity, offset, line);
  if (const std::string named = r->Text("host"); !named.empty()) r->host = named;
  return r;
}

struct LogReader::File {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file{nullptr, &std::fclose};
  std::vector<char> buffer = std::vector<char>(std::size_t{1} << 16);
  std::size_t begin = 0;  // the unread bytes are buffer[begin, end)
  std::size_t end = 0;
  std::size_t chunk = std::size_t{1} << 16;  // what the next read asks for
  // The end was met: what a station appends after it is for the next reading, as the line it
  // was writing then.
  bool atEnd = false;
};

LogReader::LogReader(std::unique_ptr<File> file, std::string host, std::string identity)
    : file_(std::move(file)), host_(std::move(host)), identity_(std::move(identity)) {}

LogReader::~LogReader() = default;

std::unique_ptr<LogReader> LogReader::Open(const std::filesystem::path& log, std::string_view host,
                                           OsError& error, bool* notRegularFile) {
  // A FIFO would wait for a writer forever, /dev/zero would fill the memory with one line.
  ReadOpenResult opened = OpenRegularFileForReading(log);
  if (notRegularFile) *notRegularFile = opened.fault == ReadOpenFault::NotRegularFile;
  if (opened.fault != ReadOpenFault::None) {
    error = OsError::Errno(opened.osError != 0 ? opened.osError : EIO);
    return nullptr;
  }
  auto file = std::make_unique<File>();
  file->file = std::move(opened.file);
  error = {};
  return std::unique_ptr<LogReader>(
      new LogReader(std::move(file), std::string(host), LogIdentity(log)));
}

// A line longer than any record (a file that is no log, a record damaged into one endless
// line) is no record: passed over without being held.
constexpr std::size_t kLongestLine = std::size_t{16} << 20;

bool LogReader::ReadLine(std::string& line, bool& complete, std::uint64_t& length) {
  line.clear();
  complete = false;
  length = 0;
  bool tooLong = false;
  File& f = *file_;
  for (;;) {
    const char* from = f.buffer.data() + f.begin;
    const auto* newline = static_cast<const char*>(std::memchr(from, '\n', f.end - f.begin));
    const auto n =
        static_cast<std::size_t>((newline != nullptr ? newline : f.buffer.data() + f.end) - from);
    length += n;
    if (!tooLong && line.size() + n > kLongestLine) {
      tooLong = true;
      std::string().swap(line);
    }
    if (!tooLong) line.append(from, n);
    if (newline != nullptr) {
      f.begin += n + 1;
      complete = true;
      return true;
    }
    f.begin = f.end = 0;
    const std::size_t got = std::fread(f.buffer.data(), 1, f.chunk, f.file.get());
    // Short reads after a jump (RecordAt), long ones for reading through.
    f.chunk = std::min(f.chunk * 2, f.buffer.size());
    if (got == 0) {
      if (std::ferror(f.file.get())) error_ = OsError::Errno(errno != 0 ? errno : EIO);
      f.atEnd = true;
      return length > 0 && !error_.failed();
    }
    f.end = got;
  }
}

LogReader::Line LogReader::Next(PlantRecord& record) {
  bool complete = false;
  std::uint64_t length = 0;
  for (;;) {
    lineOffset_ = nextOffset_;
    if (file_->atEnd || !ReadLine(line_, complete, length)) return Line::End;
    ++lineNumber_;
    nextOffset_ += length + (complete ? 1 : 0);
    if (length == 0) continue;
    // An empty line_ of some length was too long to be a record.
    std::optional<PlantRecord> r = complete && !line_.empty()
                                       ? RecordFromLine(line_, host_, identity_, lineOffset_)
                                       : std::nullopt;
    if (!r) return Line::NoRecord;
    record = std::move(*r);
    return Line::Record;
  }
}

std::optional<PlantRecord> LogReader::RecordAt(std::uint64_t offset) {
  File& f = *file_;
  f.begin = f.end = 0;
  f.chunk = 4096;
#ifdef _WIN32
  const int sought = _fseeki64(f.file.get(), static_cast<long long>(offset), SEEK_SET);
#else
  const int sought = fseeko(f.file.get(), static_cast<off_t>(offset), SEEK_SET);
#endif
  if (sought != 0) {
    error_ = OsError::Errno(errno != 0 ? errno : EIO);
    return std::nullopt;
  }
  bool complete = false;
  std::uint64_t length = 0;
  nextOffset_ = offset;
  if (!ReadLine(line_, complete, length)) return std::nullopt;
  nextOffset_ += length + (complete ? 1 : 0);
  if (!complete || line_.empty()) return std::nullopt;
  return RecordFromLine(line_, host_, identity_, offset);
}

LogReadResult ReadLog(const std::filesystem::path& log, std::string_view host) {
  LogReadResult result;
  std::unique_ptr<LogReader> reader =
      LogReader::Open(log, host, result.osError, &result.notRegularFile);
  if (!reader) return result;
  PlantRecord r;
  for (LogReader::Line line; (line = reader->Next(r)) != LogReader::Line::End;) {
    if (line == LogReader::Line::Record) {
      result.records.push_back(std::move(r));
    } else {
      result.skippedLines.push_back(reader->lineNumber());
    }
  }
  result.osError = reader->error();
  return result;
}

std::optional<std::string> RecallJob(std::string_view text) {
  if (text.size() != 64) return std::nullopt;
  std::string lower;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      lower += c;
    } else if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) {
      lower += static_cast<char>(c | 0x20);
    } else {
      return std::nullopt;
    }
  }
  return lower;
}

namespace {

// The record's serial, "" when it names none.
std::string_view SerialOf(const PlantRecord& r) {
  const auto serial = r.record.find("serial");
  if (serial == r.record.end() || !serial->is_string()) return {};
  return serial->get_ref<const std::string&>();
}

}  // namespace

bool Recalled(const PlantRecord& r, const RecordQuery& query) {
  if (query.job.empty()) return true;
  std::string job = r.Text("jobSha256");
  for (char& c : job) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return job == query.job;
}

bool Counts(const PlantRecord& r, const RecordQuery& query) {
  const std::string_view text = SerialOf(r);
  if (text.empty()) {
    // A recall names the job's loads that name no programmer.
    if (query.job.empty() || !query.serials.empty()) return false;
  } else if (!query.serials.empty() &&
             std::find(query.serials.begin(), query.serials.end(), text) == query.serials.end()) {
    return false;
  }
  if (query.since && (!r.when || *r.when < *query.since)) return false;
  if (!query.workOrder.empty() && r.Text("workOrder") != query.workOrder) return false;
  return query.history || r.Loaded();
}

void RecordSelection::Add(const PlantRecord& r, std::uint64_t place) {
  if (!Counts(r, query_)) return;
  const std::string_view serial = SerialOf(r);
  if (serial.empty()) {
    if (Recalled(r, query_)) noSerial_.push_back(place);
    return;
  }
  if (query_.history) {
    auto it = history_.find(serial);
    if (it == history_.end()) it = history_.emplace(serial, std::vector<std::uint64_t>{}).first;
    it->second.push_back(place);
    return;
  }
  // The later written is the latest: a record replaces the one before it.
  auto it = latest_.find(serial);
  if (it == latest_.end()) {
    latest_.emplace(serial, std::pair(place, Recalled(r, query_)));
  } else {
    it->second = {place, Recalled(r, query_)};
  }
}

std::vector<std::uint64_t> RecordSelection::TakePlaces() {
  std::vector<std::uint64_t> places;
  places.reserve(latest_.size());
  for (const auto& [serial, latest] : latest_) {
    if (latest.second) places.push_back(latest.first);
  }
  for (const auto& [serial, some] : history_) places.insert(places.end(), some.begin(), some.end());
  places.insert(places.end(), noSerial_.begin(), noSerial_.end());
  latest_.clear();
  history_.clear();
  noSerial_.clear();
  return places;
}

std::vector<PlantRecord> Select(const std::vector<PlantRecord>& records, const RecordQuery& query) {
  RecordSelection selection(query);
  for (std::size_t i = 0; i < records.size(); ++i) selection.Add(records[i], i);
  std::vector<PlantRecord> out;
  for (const std::uint64_t i : selection.TakePlaces()) out.push_back(records[i]);
  return out;
}

}  // namespace tessaline::records
