#pragma once
// Every text the window's logic puts on the screen, keyed by message id, in Chinese (the window's
// own language, its texts exactly as the vendor wrote them) and English. The presenter hands the
// view finished text; a view translates only the words that are its own (the buttons of its
// dialogs), with its toolkit's tooling.
//
// Texts are UTF-16, as both window toolkits keep them. A text with parameters holds %1 to %9,
// which Format() fills in.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tessaline::presenter {

enum class Language : std::uint8_t { Chinese, English };

enum class MsgId : std::uint16_t {
  // --- The main window: its caption, the visible captions and labels, the frames ---------------
  WindowTitle,
  ExitButton,
  RefreshButton,
  BrowseButton,
  DownloadButton,
  ConnectButton,  // kIdConnect while the link is not connected, and kIdHidden1049
  CloseButton,    // kIdConnect while the link is connected
  LengthLabel,
  ChecksumLabel,
  ChipLabel,
  ProgrammerFrame,
  FileFrame,
  OptionsFrame,

  // --- Captions of the hidden diagnostic controls (never shown; the same in both languages) -----
  InputToDeviceLabel,
  OutputFromDeviceLabel,
  TransmitImmediatelyCheck,
  TransmitTextNowButton,
  ClearButton,
  FindOutputFileButton,
  TerminalModeRadio,
  FileTransferModeRadio,
  BytesTransmittedLabel,
  BytesReceivedLabel,
  ClearOutputFileCheck,
  RxedFromDeviceLabel,
  TxToDeviceLabel,
  InDataButton,
  ClearBuffersButton,
  OutDataButton,
  TestPatternButton,
  BytesPerReportLabel,
  GetBaudrateButton,
  SetBaudrateButton,
  RawDataLabel,
  ParsedDataLabel,
  LoopbackNote,

  // --- The About box and its menu item -----------------------------------------------------------
  AboutTitle,
  AboutVersion,
  AboutSecondLine,
  AboutOkButton,
  AboutMenuItem,

  // --- Messages to the operator ------------------------------------------------------------------
  NoProgrammer,
  SeveralProgrammers,
  CannotConnect,
  PermissionHint,  // no rule gave the node away (or the reason is not known)
  Disconnected,
  DownloadIncomplete,
  HexFileFaulty,
  ChooseHexFile,
  ChooseChip,
  DownloadComplete,
  ImageNotLoaded,
  ImageEmpty,
  EnterUnsigned,
  EnterSigned,
  StopDownloadQuestion,
  StopCommandQuestion,
  // The bank files chosen look wrong: %1 the file, %2 the bank its name gives it / the missing
  // sibling.
  SetSelectedIsSibling,
  SetSiblingNotLoaded,
  SetDescriptorWithoutSiblings,

  // The programmer did not answer: %1 the step (AnsweredOtherStatus when it answered otherwise).
  NoAnswer,
  // Writing to the programmer (or waiting for it) failed: %1 the step, %2 the system's reason.
  CommunicationFailed,
  AnsweredOtherStatus,  // %1 the step, %2 the status it answered instead of 0xAA
  StepConnect,
  StepClose,
  StepBegin,
  StepHeader,
  StepBlock,  // %1 block number, %2 blocks, %3 address in hex digits

  // Where and why a HEX file failed.
  HexWhereLine,              // %1 file, %2 line
  HexWhatWhere,              // %1 where, %2 reason
  HexCannotOpen,             // %1 the system's reason
  HexNoColon,                // %1 column, %2 the character found
  HexBadDigit,               // %1 column, %2 the character found
  HexChecksumMismatch,       // %1 expected, %2 found
  HexUnexpectedEof,          //
  HexUnsupportedRecordType,  // %1 the record type
  HexReadError,              // %1 the system's reason
  HexBadLineEnd,             // %1 column, %2 the character found
  HexNotRegularFile,         //

  DumpWriteError,  // %1 file, %2 the system's reason

  // --- The production station's window -----------------------------------------------------------
  StationMenuItem,  // the main window's context menu
  StationWindowTitle,
  StationImageFrame,
  StationFileLabel,
  StationProgrammersFrame,
  StationLockButton,
  StationUnlockButton,
  StationStoppingButton,
  StationKeepLockedButton,
  StationUnlockQuestion,
  StationStopQuestion,
  StationLog,             // %1 the log file
  StationCounters,        // %1 loaded, %2 failed
  StationCountersDetail,  // %1 loaded, %2 failed, %3 the failed ones by class
  StationClassCount,      // %1 the class, %2 how many
  StationListSeparator,
  // A slot's state.
  StationWaiting,
  StationOpening,
  StationConnecting,
  StationLoadingBlock,  // %1 blocks done, %2 blocks
  StationClosing,
  StationLoaded,
  StationFailed,     // %1 why
  StationTakenOut,   // %1 the programmer, once it was unplugged
  StationWhyAtStep,  // %1 the class, %2 the step
  StationStepBlock,  // %1 block number, %2 blocks
  // The failure classes in a few words.
  StationClassNoAnswer,
  StationClassUnplugged,
  StationClassStopped,
  StationClassCommunication,
  StationClassCannotOpen,
  StationClassNoPermission,
  StationClassOther,
  // Notices and messages.
  StationImageChanged,
  StationLogCannotOpen,  // %1 the log file, %2 why
  StationLogInUse,
  StationLogFailed,  // %1 the log file, %2 the system's reason, %3 the units not in the log
  StationUnitLine,   // %1 programmer, %2 serial, %3 outcome
  StationNoWatcher,
  StationWaitFailed,  // %1 the system's reason
  // The station's keys: its own captions with their mnemonics.
  StationBrowseButton,
  StationChipLabel,
  StationExitButton,
  StationSoundCheck,
  // A slot whose programmer is plugged in while the image is not locked yet.
  StationPresent,

  // Another program holds the programmer: the message box, and the station's class.
  ProgrammerInUse,
  StationClassInUse,

  // --- Jobs (--job): the image and chip from an approved job, the settings locked ---------------
  JobRefused,         // %1 the job file, %2 the problem (below)
  JobCannotRead,      // %1 the system's reason
  JobNotAJob,         // %1 the detail
  JobUnknownVersion,  // %1 the job's version, %2 the version this program knows
  JobAltered,         // the content no longer matches its hash
  JobDamaged,         // %1 the detail (which member)
  JobUnknownModel,    // %1 the detail (the model)

  // --- The station's plant records (--records, its setting) ------------------------------------
  StationRecordsLabel,
  StationPasswordLabel,
  RecordsStatus,            // %1 forwarded, %2 waiting
  RecordsUnreachable,       // %1 the status, %2 why (the driver's words and the SQLSTATE)
  RecordsRefused,           // %1 the status, %2 why
  RecordsLogUnreadable,     // %1 the status, %2 the system's reason
  RecordsCursorUnwritable,  // %1 the status, %2 the system's reason
  RecordsWhy,               // %1 the driver's words, %2 the SQLSTATE
  RecordsTableMissing,      // %1 the status, %2 why
  RecordsTableUnreadable,   // %1 the status, %2 why
  RecordsTableOtherShape,   // %1 the status, %2 why
  RecordsTableNoUniqueKey,  // %1 the status
  RecordsTooSlow,           // %1 the status, %2 why
  RecordsSetAsideFailed,    // %1 the status, %2 the file, %3 the system's reason
  RecordsSetAside,          // %1 the status, %2 records set aside, %3 the file
  RecordsCursorReset,       // %1 the status

  // --- The station's unit log without a data folder for the default one (HOME unset) --------
  StationLogNoFolder,
  // --- One station per PC, and the programmers without a slot of their own ----------------------
  StationLineStation,     // %1 which station (StationLineHolder), or nothing
  StationLineHolder,      // %1 its process id, %2 its program, %3 since when
  StationLineGangs,       // a gang download runs
  StationLineFailed,      // %1 the lock, %2 the system's reason
  StationWaitingForSlot,  // %1 how many, %2 their serials
  StationHeldElsewhere,   // %1 how many, %2 their serials
  // --- Why the programmer may not be opened, beside PermissionHint (link::PermissionCase) -------
  PermissionRuleNotApplied,  // %1 the node
  PermissionNoGroup,         // %1 the user
  PermissionNotInGroup,      // %1 the user
  PermissionGroupNotYet,     // %1 the user
  // --- The windows' behaviour: file kinds, a status answered instead of 0xAA, the last unit -----
  HexFileKind,           // the open-file dialog's Intel HEX files
  AllFileKind,           // the open-file dialog's every file
  StationClassAnswered,  // %1 the status it answered
  JobDamagedPlain,       // the job damaged, without the core's words on where
  StationLastOut,        // %1 the programmer taken out, %2 how its unit ended
  StationTakenOutEnded,  // %1 the programmer taken out, %2 how its unit ended
  StationJobNotice,      // %1 the job's file, %2 JobShort...: the notice of a refused job
  JobShortCannotRead,
  JobShortNotAJob,
  JobShortUnknownVersion,
  JobShortAltered,
  JobShortDamaged,
  JobShortUnknownModel,
  JobShortUnsigned,
  JobShortUnknownSigner,
  JobShortBadSignature,
  StationTrustNotice,  // %1 the trust file: the notice when it cannot be used

  // --- The station window: who makes the units, the supervisor's PIN, the product setting -------
  StationOperatorLabel,
  StationWorkOrderLabel,
  StationLotLabel,
  StationMadeByRefused,  // %1 the field's label, %2 why
  StationMadeByTooLong,  // %1 the longest it may be
  StationMadeByControl,  // a character that is not text
  StationMadeByOuterSpace,
  StationProductLabel,
  StationSettingsItem,
  StationPinItem,
  StationPinOk,
  StationPinCancel,
  StationPinAsk,      // to unlock, end or change the settings
  StationPinWrong,    // %1 how many times
  StationPinPaused,   // %1 how many times, %2 seconds to wait
  StationPinDamaged,  // the kept PIN cannot be read
  StationPinNew,      // a new PIN; none to remove it
  StationPinAgain,
  StationPinMismatch,
  StationPinTooShort,  // %1 the fewest characters
  StationPinSet,
  StationPinRemoved,
  StationPinCannotMake,
  StationTrustItem,
  StationTrustKind,    // the file dialog's public keys
  StationTrustShown,   // %1 the trust file, beside the log's
  StationTrustRemove,  // %1 the trust file
  StationTrustRemoveButton,
  StationTrustKeepButton,
  // The product's released job from the plant's database
  StationProductNeedsRecords,  // %1 the product
  StationReleaseUnreachable,   // %1 the product, %2 the server's reason
  StationReleaseNone,          // %1 the product
  StationReleaseRefused,       // %1 the product, %2 why (JobRefused's words)
  StationReleaseKeptRefused,   // %1 the product, %2 the server's reason, %3 why
  StationReleaseNow,           // %1 the product, %2 the job
  StationReleaseRetired,       // %1 the product
  StationReleaseAway,          // %1 the line before, %2 since when

  // --- Signed jobs under a trust file (--trust, the station window's setting) ------------------
  JobUnsigned,          // beside JobAltered, as JobRefused's %2
  JobUnknownSigner,     // %1 the key id, %2 the trust file
  JobBadSignature,      // %1 the key id
  TrustFileRefused,     // %1 the trust file, %2 the problem (below)
  TrustFileCannotRead,  // %1 the system's reason
  TrustFileNoKey,
  TrustFileWrongKind,  // %1 which key of the file, from 1
  TrustFileNotP256,    // %1 which key
  TrustFileDamaged,    // %1 which key

  // --- A trust file set: signed jobs only, no HEX file; a tile's short failure words -----------
  HexFileUnderTrust,  // %1 the trust file: a HEX file refused
  // A failure as its tile tells it, in words short enough for two lines of the tile's type (the
  // record keeps StationWhyAtStep's whole words).
  StationTileWhyAtStep,  // %1 the class, %2 the step
  StationTileStepBlock,  // %1 block number, %2 blocks
  StationTileStepConnect,
  StationTileStepBegin,
  StationTileStepHeader,
  StationTileStepClose,
  StationTileAnswered,  // %1 the status it answered

  // --- The station window asking the plant's database for its product's job ------------------
  StationReleaseAsking,  // %1 the product

  kCount
};

// The text of `id` in `language`. Never empty for an id below kCount.
std::u16string_view Text(MsgId id, Language language);

// `pattern` with %1 to %9 replaced by the arguments (a marker with no argument becomes empty).
std::u16string Format(std::u16string_view pattern, std::initializer_list<std::u16string_view> args);

// The catalogue in one language.
class Catalogue {
 public:
  explicit Catalogue(Language language) : language_(language) {}
  Language language() const { return language_; }
  std::u16string_view operator()(MsgId id) const { return Text(id, language_); }
  std::u16string Format(MsgId id, std::initializer_list<std::u16string_view> args) const {
    return presenter::Format(Text(id, language_), args);
  }

 private:
  Language language_;
};

}  // namespace tessaline::presenter
