#include "presenter/operator_texts.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "core/os_error_text.h"
#include "presenter/text.h"

namespace tessaline::presenter {
namespace {

// A character found where another belonged: itself when printable, its code otherwise.
std::u16string Found(std::uint8_t c) {
  // The range starts above the space, 0x20, which would be invisible between the quotes: 0x47
  // shows as 'G', while 0x20 and 0x0D show as codes.
  if (c >= 0x21 && c <= 0x7E) return std::u16string{u'\'', static_cast<char16_t>(c), u'\''};
  return Hex2(c);
}

// A job member's name ("crc16", "sources"), as a damaged job's detail may be.
bool IsMemberName(std::string_view detail) {
  return !detail.empty() && std::all_of(detail.begin(), detail.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

}  // namespace

std::vector<FileKind> HexFileKinds(const Catalogue& texts) {
  FileKind hex{std::u16string(texts(MsgId::HexFileKind)), {}};
  for (const char* pattern : {"*.hex", "*.ihx"}) {
    hex.patterns.push_back(FromUtf8(pattern));
    for (int bank = 1; bank < image::kBankFiles; ++bank) {
      hex.patterns.push_back(
          PathText(image::BankSiblingPath(std::filesystem::path(pattern), bank)));
    }
  }
  return {hex, {std::u16string(texts(MsgId::AllFileKind)), {u"*"}}};
}

std::optional<std::u16string> HexFileRefusal(const Catalogue& texts,
                                             const std::filesystem::path& trustFile) {
  if (trustFile.empty()) return std::nullopt;
  return texts.Format(MsgId::HexFileUnderTrust, {PathText(trustFile.filename())});
}

std::u16string OsReason(OsError osError) { return FromUtf8(OsErrorText(osError)); }

// The step in the operator's words.
std::u16string StepText(const Catalogue& texts, const protocol::StepFailure& at) {
  switch (at.step) {
    case protocol::SessionStep::Open:
    case protocol::SessionStep::Connect:
      return std::u16string(texts(MsgId::StepConnect));
    case protocol::SessionStep::Close:
      return std::u16string(texts(MsgId::StepClose));
    case protocol::SessionStep::Begin:
      return std::u16string(texts(MsgId::StepBegin));
    case protocol::SessionStep::Header:
      return std::u16string(texts(MsgId::StepHeader));
    // Block leaves the switch because its text, unlike the fixed ones above, is built from the
    // failure's block number, block count and address.
    case protocol::SessionStep::Block:
      break;
  }
  return texts.Format(MsgId::StepBlock,
                      {Decimal(at.block), Decimal(at.blocks), HexDigits(at.address, 5)});
}

std::u16string PermissionAdviceText(const Catalogue& texts, const link::PermissionFinding& finding,
                                    std::u16string_view node) {
  const std::u16string user = finding.user.empty() ? u"$USER" : FromUtf8(finding.user);
  switch (finding.kind) {
    case link::PermissionCase::NoRule:
    case link::PermissionCase::Unknown:
      return std::u16string(texts(MsgId::PermissionHint));
    case link::PermissionCase::RuleNotApplied:
      return texts.Format(MsgId::PermissionRuleNotApplied, {node});
    case link::PermissionCase::NoGroup:
      return texts.Format(MsgId::PermissionNoGroup, {user});
    case link::PermissionCase::NotInGroup:
      return texts.Format(MsgId::PermissionNotInGroup, {user});
    case link::PermissionCase::GroupNotYet:
      return texts.Format(MsgId::PermissionGroupNotYet, {user});
  }
  return std::u16string(texts(MsgId::PermissionHint));
}

std::u16string NoAnswerText(const Catalogue& texts, const protocol::StepFailure& at) {
  // A programmer that answered with another status (0x55 to the connect command: it refused it)
  // did answer: what it said is told.
  if (at.lastOtherStatus) {
    return texts.Format(MsgId::AnsweredOtherStatus,
                        {StepText(texts, at), Hex2(*at.lastOtherStatus)});
  }
  return texts.Format(MsgId::NoAnswer, {StepText(texts, at)});
}

std::u16string CommunicationFailedText(const Catalogue& texts, const protocol::StepFailure& at) {
  // A backend that cannot tell the system's error still failed at the device.
  return texts.Format(
      MsgId::CommunicationFailed,
      {StepText(texts, at), OsReason(at.osError.failed() ? at.osError : OsError::Errno(EIO))});
}

std::u16string DescribeSetWarning(const Catalogue& texts, const image::SetWarning& w) {
  switch (w.kind) {
    case image::SetWarningKind::SelectedIsSibling:
      return texts.Format(MsgId::SetSelectedIsSibling, {PathText(w.path), Decimal(w.bank)});
    case image::SetWarningKind::SiblingNotLoaded:
      return texts.Format(MsgId::SetSiblingNotLoaded, {PathText(w.path), PathText(w.missing)});
    // This kind uses only the path; the bank and the missing file belong to the other two kinds.
    case image::SetWarningKind::DescriptorWithoutSiblings:
      break;
  }
  return texts.Format(MsgId::SetDescriptorWithoutSiblings, {PathText(w.path)});
}

std::u16string DescribeHexError(const Catalogue& texts, const image::HexError& e) {
  using image::HexFault;
  const std::u16string file = PathText(e.file);
  // A line of 0 or less means the fault has no line to point at, so the file name stands alone.
  const std::u16string where =
      e.line > 0 ? texts.Format(MsgId::HexWhereLine, {file, Decimal(e.line)}) : file;
  // The switch has no default: a fault added without a case here would leave the reason empty in
  // the final message.
  std::u16string reason;
  switch (e.fault) {
    case HexFault::CannotOpen:
      reason = texts.Format(MsgId::HexCannotOpen, {OsReason(OsError::Errno(e.osError))});
      break;
    case HexFault::NoColon:
      reason = texts.Format(MsgId::HexNoColon, {Decimal(e.column), Found(e.found)});
      break;
    case HexFault::BadHexDigit:
      reason = texts.Format(MsgId::HexBadDigit, {Decimal(e.column), Found(e.found)});
      break;
    case HexFault::ChecksumMismatch:
      // Both values are checksum bytes, not characters, so they bypass Found: 0x41 must appear as
      // a code, not as 'A'.
      reason = texts.Format(MsgId::HexChecksumMismatch, {Hex2(e.expected), Hex2(e.found)});
      break;
    case HexFault::UnexpectedEof:
      reason = texts(MsgId::HexUnexpectedEof);
      break;
    case HexFault::UnsupportedRecordType:
      reason = texts.Format(MsgId::HexUnsupportedRecordType, {Hex2(e.recordType)});
      break;
    case HexFault::ReadError:
      reason = texts.Format(MsgId::HexReadError, {OsReason(OsError::Errno(e.osError))});
      break;
    case HexFault::BadLineEnd:
      reason = texts.Format(MsgId::HexBadLineEnd, {Decimal(e.column), Found(e.found)});
      break;
    case HexFault::NotRegularFile:
      reason = texts(MsgId::HexNotRegularFile);
      break;
  }
  return texts.Format(MsgId::HexWhatWhere, {where, reason});
}

std::u16string DescribeDumpError(const Catalogue& texts, const diag::DumpError& e) {
  std::error_code ignored;
  std::filesystem::path shown = std::filesystem::absolute(e.file, ignored);
  // On failure the error_code form of absolute returns an empty path instead of throwing; the path
  // as given is then shown, so the message still names a file.
  if (shown.empty()) shown = e.file;
  return texts.Format(MsgId::DumpWriteError, {PathText(shown), FromUtf8(e.reason.message())});
}

std::u16string DescribeJobRefusal(const Catalogue& texts, const std::filesystem::path& file,
                                  const job::LoadResult& refused) {
  return DescribeJobRefusal(texts, file, refused, {});
}

std::u16string DescribeJobRefusal(const Catalogue& texts, const std::filesystem::path& file,
                                  const job::LoadResult& refused,
                                  const std::filesystem::path& trustFile) {
  const std::u16string detail = FromUtf8(refused.detail);
  std::u16string problem;
  switch (refused.problem) {
    case job::LoadProblem::None:
      return {};
    case job::LoadProblem::CannotRead:
      problem = texts.Format(MsgId::JobCannotRead,
                             {refused.osError.failed() ? OsReason(refused.osError) : detail});
      break;
    case job::LoadProblem::NotAJob:
      problem = texts.Format(MsgId::JobNotAJob, {detail});
      break;
    case job::LoadProblem::UnknownVersion:
      problem = texts.Format(MsgId::JobUnknownVersion,
                             {Decimal(refused.version), Decimal(job::kFormatVersion)});
      break;
    case job::LoadProblem::Altered:
      // The detail is the command line's English, with two hashes no operator compares: the
      // window says what it means.
      problem = texts(MsgId::JobAltered);
      break;
    case job::LoadProblem::Damaged:
      // The member at fault when the detail is only its name; the command line's English else.
      problem = IsMemberName(refused.detail) ? texts.Format(MsgId::JobDamaged, {detail})
                                             : std::u16string(texts(MsgId::JobDamagedPlain));
      break;
    case job::LoadProblem::UnknownModel:
      problem = texts.Format(MsgId::JobUnknownModel, {detail});
      break;
    case job::LoadProblem::Unsigned:
      problem = texts(MsgId::JobUnsigned);
      break;
    case job::LoadProblem::UnknownSigner:
      problem = texts.Format(MsgId::JobUnknownSigner, {detail, PathText(trustFile.filename())});
      break;
    case job::LoadProblem::BadSignature:
      problem = texts.Format(MsgId::JobBadSignature, {detail});
      break;
  }
  return texts.Format(MsgId::JobRefused, {PathText(file.filename()), problem});
}

std::u16string DescribeTrustFileRefusal(const Catalogue& texts, const std::filesystem::path& file,
                                        const job::KeyFileResult& refused) {
  const std::u16string which = Decimal(static_cast<std::int64_t>(refused.block));
  std::u16string problem;
  switch (refused.problem) {
    case job::KeyFileProblem::None:
      return {};
    case job::KeyFileProblem::CannotRead:
      problem = texts.Format(
          MsgId::TrustFileCannotRead,
          {refused.osError.failed() ? OsReason(refused.osError) : FromUtf8(refused.detail)});
      break;
    case job::KeyFileProblem::NoKey:
      problem = texts(MsgId::TrustFileNoKey);
      break;
    case job::KeyFileProblem::BadKey:
      switch (refused.keyProblem) {
        case crypto::KeyProblem::WrongKind:
          problem = texts.Format(MsgId::TrustFileWrongKind, {which});
          break;
        case crypto::KeyProblem::OtherAlgorithm:
        case crypto::KeyProblem::OtherCurve:
          problem = texts.Format(MsgId::TrustFileNotP256, {which});
          break;
        default:
          problem = texts.Format(MsgId::TrustFileDamaged, {which});
          break;
      }
      break;
  }
  return texts.Format(MsgId::TrustFileRefused, {PathText(file.filename()), problem});
}

std::u16string DescribeJobImageRefusal(const Catalogue& texts, const std::filesystem::path& jobFile,
                                       const std::filesystem::path& trustFile,
                                       const station::JobImage& refused) {
  if (!refused.trust.ok()) return DescribeTrustFileRefusal(texts, trustFile, refused.trust);
  return DescribeJobRefusal(texts, jobFile, refused.load, trustFile);
}

std::u16string JobRefusalNotice(const Catalogue& texts, const std::filesystem::path& file,
                                const job::LoadResult& refused) {
  MsgId problem = MsgId::JobShortDamaged;
  switch (refused.problem) {
    case job::LoadProblem::None:
      return {};
    case job::LoadProblem::CannotRead:
      problem = MsgId::JobShortCannotRead;
      break;
    case job::LoadProblem::NotAJob:
      problem = MsgId::JobShortNotAJob;
      break;
    case job::LoadProblem::UnknownVersion:
      problem = MsgId::JobShortUnknownVersion;
      break;
    case job::LoadProblem::Altered:
      problem = MsgId::JobShortAltered;
      break;
    case job::LoadProblem::Damaged:
      problem = MsgId::JobShortDamaged;
      break;
    case job::LoadProblem::UnknownModel:
      problem = MsgId::JobShortUnknownModel;
      break;
    case job::LoadProblem::Unsigned:
      problem = MsgId::JobShortUnsigned;
      break;
    case job::LoadProblem::UnknownSigner:
      problem = MsgId::JobShortUnknownSigner;
      break;
    case job::LoadProblem::BadSignature:
      problem = MsgId::JobShortBadSignature;
      break;
  }
  return texts.Format(MsgId::StationJobNotice, {PathText(file.filename()), texts(problem)});
}

std::u16string JobImageRefusalNotice(const Catalogue& texts, const std::filesystem::path& jobFile,
                                     const std::filesystem::path& trustFile,
                                     const station::JobImage& refused) {
  if (!refused.trust.ok()) {
    return texts.Format(MsgId::StationTrustNotice, {PathText(trustFile.filename())});
  }
  return JobRefusalNotice(texts, jobFile, refused.load);
}

std::u16string RecordsStatusText(const Catalogue& texts, const records::ForwarderStatus& s) {
  const std::u16string counts =
      texts.Format(MsgId::RecordsStatus, {Decimal(static_cast<std::int64_t>(s.forwarded)),
                                          Decimal(static_cast<std::int64_t>(s.waiting))});
  // The driver's words on one line: the status is one line of the window.
  std::u16string reason = FromUtf8(s.reason);
  for (char16_t& c : reason) {
    if (c == u'\n' || c == u'\r' || c == u'\t') c = u' ';
  }
  const std::u16string why = reason.empty()
                                 ? std::u16string()
                                 : texts.Format(MsgId::RecordsWhy, {reason, FromUtf8(s.sqlState)});
  std::u16string text = counts;
  switch (s.state) {
    case records::ForwardState::Starting:
    case records::ForwardState::Forwarded:
    case records::ForwardState::Forwarding:
      break;
    case records::ForwardState::Unreachable:
      text = texts.Format(MsgId::RecordsUnreachable, {counts, why});
      break;
    case records::ForwardState::Refused:
      text = texts.Format(MsgId::RecordsRefused, {counts, why});
      break;
    case records::ForwardState::LogUnreadable:
      text = texts.Format(MsgId::RecordsLogUnreadable, {counts, OsReason(s.osError)});
      break;
    case records::ForwardState::CursorUnwritable:
      text = texts.Format(MsgId::RecordsCursorUnwritable, {counts, OsReason(s.osError)});
      break;
    case records::ForwardState::TableUnfit:
      switch (s.table) {
        case records::TableProblem::Missing:
          text = texts.Format(MsgId::RecordsTableMissing, {counts, why});
          break;
        case records::TableProblem::None:
        case records::TableProblem::Unreadable:
          text = texts.Format(MsgId::RecordsTableUnreadable, {counts, why});
          break;
        case records::TableProblem::OtherShape:
          text = texts.Format(MsgId::RecordsTableOtherShape, {counts, why});
          break;
        case records::TableProblem::NoUniqueKey:
          text = texts.Format(MsgId::RecordsTableNoUniqueKey, {counts});
          break;
      }
      break;
    case records::ForwardState::TooSlow:
      text = texts.Format(MsgId::RecordsTooSlow, {counts, why});
      break;
    case records::ForwardState::SetAsideUnwritable:
      text = texts.Format(MsgId::RecordsSetAsideFailed,
                          {counts, PathText(s.setAsideFile), OsReason(s.osError)});
      break;
  }
  if (s.setAside > 0) {
    text = texts.Format(
        MsgId::RecordsSetAside,
        {text, Decimal(static_cast<std::int64_t>(s.setAside)), PathText(s.setAsideFile)});
  }
  if (s.cursorReset) text = texts.Format(MsgId::RecordsCursorReset, {text});
  return text;
}

}  // namespace tessaline::presenter
