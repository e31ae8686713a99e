#include "cli/image_messages.h"

#include <system_error>

#include "cli/hex_number.h"
#include "core/os_error_text.h"
#include "core/utf8_path.h"

namespace tessaline::cli {
namespace {

using image::FileOutcome;
using image::HexError;
using image::HexFault;

// A character from the file as it can be shown: 'G' (0x47), or 0x00 when it does not print.
std::string Shown(std::uint8_t c) {
  if (c < 0x20 || c >= 0x7F) return Hex(c, 2);
  std::string shown = "'";
  shown += static_cast<char>(c);
  shown += "' (";
  shown += Hex(c, 2);
  shown += ')';
  return shown;
}

// Names only the address record types, 02 to 05. Types 00 and 01 are the ones the message calls
// readable, so they have no name here and would give "unknown".
std::string_view RecordTypeName(std::uint8_t type) {
  switch (type) {
    case 2:
      return "extended segment address";
    case 3:
      return "start segment address";
    case 4:
      return "extended linear address";
    case 5:
      return "start linear address";
    default:
      return "unknown";
  }
}

// The reader's errors are the C library's.
std::string OsReason(int osError) { return OsErrorText(OsError::Errno(osError)); }

}  // namespace

std::string DescribeHexError(const HexError& e) {
  const std::string file = Utf8Of(e.file);
  const std::string line = std::to_string(e.line);
  const std::string at = "line " + line + " of " + file;
  // Faults of a whole record use the line alone; those tied to one character add the column.
  // UnexpectedEof uses either, depending on where the file ended.
  const std::string atColumn =
      "line " + line + ", column " + std::to_string(e.column) + " of " + file;
  // There is no default label, so a compiler can warn about an enumerator without a message; the
  // return after the switch catches any other value.
  switch (e.fault) {
    case HexFault::CannotOpen:
      return "cannot open " + file + ": " + OsReason(e.osError) +
             "; check the path and that the file is readable";
    case HexFault::NoColon:
      return "no colon at the start of " + at + " (found " + Shown(e.found) +
             "): every record must start with ':', without blank lines or a byte-order mark; "
             "is this an Intel HEX file?";
    case HexFault::BadHexDigit:
      return "bad hex digit " + Shown(e.found) + " at " + atColumn +
             ": only 0-9, A-F and a-f may stand there; the file is damaged, rebuild or copy it "
             "again";
    case HexFault::ChecksumMismatch:
      return "checksum mismatch at " + at + " (expected " + Hex(e.expected, 2) + ", found " +
             Hex(e.found, 2) + "): the record is damaged; rebuild or copy the file again";
    case HexFault::UnexpectedEof:
      // A column of 0 or 1 means nothing of a record was read on this line, so the file ended
      // between records and lacks its last one. From column 2 on, the end fell inside a record.
      if (e.column <= 1) {
        return "unexpected end of file at " + at +
               ": the end-of-file record (:00000001FF) is missing; the file is cut short, "
               "rebuild or copy it again";
      }
      return "unexpected end of file inside the record at " + atColumn +
             ": the file is cut short; rebuild or copy it again";
    case HexFault::UnsupportedRecordType:
      // Hex gives "0x04" for type 4; substr(2) takes off the "0x" and leaves "04", the way the
      // type stands in the file.
      return "unsupported record type " + Hex(e.recordType, 2).substr(2) + " (" +
             std::string(RecordTypeName(e.recordType)) + ") at " + at +
             ": only data (00) and end-of-file (01) records are read; write images above 64 KiB "
             "as bank files (x.hex, x.he1, x.he2, x.he3) without address records";
    case HexFault::ReadError:
      return "read error in " + file + " at line " + line + ": " + OsReason(e.osError) +
             "; check the disk or copy the file elsewhere";
    case HexFault::BadLineEnd:
      return "bad line end after the record at " + atColumn + " (found " + Shown(e.found) +
             "): a record must end with CR LF or LF; the file is damaged, rebuild or copy it "
             "again";
    case HexFault::NotRegularFile:
      return file +
             " is not a regular file (a pipe, a device or a socket) and is not read: give the "
             "path of a HEX file";
  }
  return "unknown fault in " + file;
}

// Addresses are padded to five digits, so 0x1000 reads 0x01000; the padding is a minimum and does
// not shorten a larger value.
std::string DescribeLoadLimitCut(const image::LoadLimitCut& cut) {
  return "the load limit cut " + Utf8Of(cut.file) + " at line " + std::to_string(cut.line) +
         ": the record at " + Hex(cut.address, 5) + " would end at " + Hex(cut.end, 5) +
         ", inside the programmer's reserved last KiB (" + Hex(image::kLoadLimit, 5) +
         " and up); it and the rest of the file were not loaded";
}

std::string DescribeSetWarning(const image::SetWarning& w) {
  switch (w.kind) {
    case image::SetWarningKind::SelectedIsSibling:
      return Utf8Of(w.path) + " looks like bank sibling " + std::to_string(w.bank) +
             " of a set (its name ends in " + std::to_string(w.bank) +
             "), yet it was loaded as the set's first file, with its siblings after it: choose "
             "the set's first file (the one whose name does not end in 1, 2 or 3)";
    // Two paths matter here: w.missing is the gap that ended the set, w.path the file found beyond
    // it.
    case image::SetWarningKind::SiblingNotLoaded:
      return Utf8Of(w.path) + " exists but was not loaded: the set ends at the missing " +
             Utf8Of(w.missing);
    case image::SetWarningKind::DescriptorWithoutSiblings:
      return Utf8Of(w.path) +
             " names an open descriptor, not a file in a folder: no bank siblings were looked "
             "for beside it";
  }
  return "";
}

std::vector<std::string> ImageWarnings(const image::ImageSetResult& result) {
  std::vector<std::string> warnings;
  for (const image::LoadLimitCut& cut : result.cuts())
    warnings.push_back(DescribeLoadLimitCut(cut));
  for (const image::SetWarning& w : result.warnings) warnings.push_back(DescribeSetWarning(w));
  return warnings;
}

// The views point at string literals, so they stay valid however long the caller keeps them.
std::string_view FileOutcomeName(FileOutcome outcome) {
  switch (outcome) {
    case FileOutcome::Read:
      return "read";
    case FileOutcome::Missing:
      return "missing";
    case FileOutcome::Faulty:
      return "faulty";
    case FileOutcome::CutAtLoadLimit:
      return "cut-at-load-limit";
  }
  return "unknown";
}

std::string DescribeFileAttempt(const image::FileAttempt& a) {
  std::string text = Utf8Of(a.path) + "  bank offset " + Hex(a.bankOffset, 5) + "  ";
  switch (a.outcome) {
    case FileOutcome::Read:
      return text + "read";
    case FileOutcome::Missing:
      return text + "missing (the set ends here)";
    case FileOutcome::Faulty:
      // The error is dereferenced unchecked: an attempt marked Faulty must carry one. The same
      // holds for the cut of an attempt marked CutAtLoadLimit.
      return text + "faulty (" + std::string(image::HexFaultName(a.error->fault)) + ")";
    case FileOutcome::CutAtLoadLimit:
      return text + "read up to the load limit (line " + std::to_string(a.cut->line) +
             ", address " + Hex(a.cut->address, 5) + ")";
  }
  return text;
}

nlohmann::ordered_json ImageSetToJson(const std::filesystem::path& selected,
                                      const image::ImageSetResult& result) {
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  // The vector of strings becomes a JSON array, and an empty one stays an array, so "warnings" is
  // present even when there are none.
  nlohmann::ordered_json warnings = ImageWarnings(result);
  for (const image::FileAttempt& a : result.files) {
    // A braced list of pairs that each start with a string becomes a JSON object; ordered_json
    // keeps the keys in the order they are added, here and below.
    nlohmann::ordered_json f = {{"path", Utf8Of(a.path)},
                                {"bankOffset", a.bankOffset},
                                {"outcome", FileOutcomeName(a.outcome)}};
    // Cut and error are tested by presence, not by outcome, so a key appears only when there is
    // data for it.
    if (a.cut) {
      f["cut"] = {{"line", a.cut->line}, {"address", a.cut->address}, {"end", a.cut->end}};
    }
    if (a.error) f["reason"] = image::HexFaultName(a.error->fault);
    files.push_back(std::move(f));
  }

  nlohmann::ordered_json out = {{"path", Utf8Of(selected)}, {"ok", result.ok()}, {"files", files}};
  // Length and checksum are left out of a failed load, so a reader must look at "ok" first. Each
  // comes as a number and as text: a length of 4096 gives "0x01000", a checksum of 2620 gives
  // "0x0A3C".
  if (result.ok()) {
    out["length"] = result.length;
    out["lengthHex"] = Hex(result.length, 5);
    out["crc16"] = result.checksum;
    out["crc16Hex"] = Hex(result.checksum, 4);
  }
  out["warnings"] = warnings;
  if (const HexError* e = result.error()) {
    nlohmann::ordered_json error = {{"file", Utf8Of(e->file)},
                                    {"reason", image::HexFaultName(e->fault)},
                                    {"message", DescribeHexError(*e)}};
    if (e->line != 0) {
      error["line"] = e->line;
      error["column"] = e->column;
    }
    // The value is the system's reason as text, not the error number.
    if (e->osError != 0) error["osError"] = OsReason(e->osError);
    if (e->fault == HexFault::ChecksumMismatch) error["expected"] = e->expected;
    // These are the four faults whose message quotes the found byte. For any other fault the key
    // is absent, so keep this list in step with DescribeHexError.
    if (e->fault == HexFault::ChecksumMismatch || e->fault == HexFault::NoColon ||
        e->fault == HexFault::BadHexDigit || e->fault == HexFault::BadLineEnd) {
      error["found"] = e->found;
    }
    if (e->fault == HexFault::UnsupportedRecordType) error["recordType"] = e->recordType;
    out["error"] = std::move(error);
  }
  return out;
}

std::string DescribeJobProblem(const job::LoadResult& r,
                               const std::optional<std::filesystem::path>& trustFile) {
  const std::string trusted = trustFile ? Utf8Of(*trustFile) : std::string("the trust file");
  switch (r.problem) {
    case job::LoadProblem::None:
      return "";
    case job::LoadProblem::CannotRead:
      return "cannot read the job (" + (r.osError.failed() ? OsErrorText(r.osError) : r.detail) +
             "): check the path";
    case job::LoadProblem::NotAJob:
      return "not a job file (" + r.detail + "): a job is made by `tessaline-cli job create`";
    case job::LoadProblem::UnknownVersion:
      return "a job of version " + std::to_string(r.version) + ", which this program (version " +
             std::to_string(job::kFormatVersion) +
             " jobs) does not know: use the program that made it, or a newer one";
    case job::LoadProblem::Altered:
      return "the job was changed after it was made (" + r.detail +
             "): nothing of it is used; ask engineering for the approved job";
    case job::LoadProblem::Damaged:
      return "the job is damaged (" + r.detail +
             "): nothing of it is used; ask engineering for the approved job";
    case job::LoadProblem::UnknownModel:
      return "the job's chip model is unknown to this program (" + r.detail +
             "): use the program that made it, or a newer one";
    case job::LoadProblem::Unsigned:
      return "the job is not signed, and --trust takes signed jobs only: ask engineering for the "
             "job signed (`tessaline-cli job sign`)";
    case job::LoadProblem::UnknownSigner:
      return "the job is signed by the key " + r.detail + ", which is not among the keys of " +
             trusted + ": nothing of it is used; ask engineering for the approved job";
    case job::LoadProblem::BadSignature:
      return "the job's signature (key " + r.detail +
             ") is not of this content: the job was changed after it was signed, or its "
             "signature is damaged; nothing of it is used; ask engineering for the approved job";
  }
  return "";
}

namespace {

std::string KeyFileReason(const job::KeyFileResult& r, bool publicKeys) {
  switch (r.problem) {
    case job::KeyFileProblem::None:
      return "";
    case job::KeyFileProblem::CannotRead:
      return "cannot be read (" + (r.osError.failed() ? OsErrorText(r.osError) : r.detail) + ")";
    case job::KeyFileProblem::NoKey:
      return std::string("holds no ") + (publicKeys ? "public key" : "private key") +
             (r.detail.empty() ? " (no PEM block)" : " (" + r.detail + ")");
    case job::KeyFileProblem::BadKey:
      break;
  }
  const std::string where = r.block > 0 ? "its key " + std::to_string(r.block) + " " : "it ";
  switch (r.keyProblem) {
    case crypto::KeyProblem::WrongKind:
      return where + (publicKeys ? "is no public key (\"BEGIN PUBLIC KEY\"): a private key or a "
                                   "certificate does not belong in a trust file"
                                 : "is no private key in PKCS#8 (\"BEGIN PRIVATE KEY\")");
    case crypto::KeyProblem::Encrypted:
      return where + "is under a passphrase: give it unencrypted";
    case crypto::KeyProblem::OtherAlgorithm:
    case crypto::KeyProblem::OtherCurve:
      return where + "is not an ECDSA P-256 key";
    case crypto::KeyProblem::System:
      return where + "could not be read by the system's cryptography library";
    case crypto::KeyProblem::NoKey:
    case crypto::KeyProblem::Malformed:
    case crypto::KeyProblem::None:
      break;
  }
  return where + "is damaged (cut short, or its base64 or DER broken)";
}

}  // namespace

std::string DescribeTrustFileProblem(const job::KeyFileResult& r,
                                     const std::filesystem::path& file) {
  return "the trust file " + Utf8Of(file) + " " + KeyFileReason(r, true) +
         ": --trust takes a file of the public keys to trust (their .pub files one after the "
         "other), no job is checked without it";
}

std::string DescribeSigningKeyProblem(const job::KeyFileResult& r,
                                      const std::filesystem::path& file) {
  return "the key " + Utf8Of(file) + " " + KeyFileReason(r, false) +
         ": give the .key file that `tessaline-cli job keygen` (or openssl genpkey) made";
}

}  // namespace tessaline::cli
