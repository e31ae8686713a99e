#pragma once
// The window's messages that carry details: which step of a command got no answer, where and why
// a HEX file failed, which dump file could not be written. In the window's language; the fixed
// phrases come from the catalogue.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/os_error.h"
#include "diag/dump_file.h"
#include "image/hex_error.h"
#include "image/image_set.h"
#include "job/job_file.h"
#include "job/job_keys.h"
#include "link/permission_case.h"
#include "presenter/catalogue.h"
#include "presenter/view.h"
#include "protocol/session_step.h"
#include "records/forwarder.h"
#include "station/station_image.h"

namespace tessaline::presenter {

// Why the programmer's node may not be opened, and what to do (the case from
// link::FindPermissionCase; `node` its path).
std::u16string PermissionAdviceText(const Catalogue& texts, const link::PermissionFinding& finding,
                                    std::u16string_view node);

// A step that failed with Timeout:
// "脱机编程器没有应答：第 17/128 块（地址 0x02000）。请重新连接脱机编程器后再试。"
std::u16string NoAnswerText(const Catalogue& texts, const protocol::StepFailure& at);
// A step whose payload could not be written, or whose wait failed (Io):
// "与脱机编程器通信失败：连接命令（Input/output error）。请重新插拔脱机编程器后再试。"
std::u16string CommunicationFailedText(const Catalogue& texts, const protocol::StepFailure& at);

// A bank set that loaded, but whose choice looks wrong.
std::u16string DescribeSetWarning(const Catalogue& texts, const image::SetWarning& warning);

// "<file> 第 7 行：校验和错误（应为 0x3C，实为 0x3D）"
std::u16string DescribeHexError(const Catalogue& texts, const image::HexError& error);

// "写入文件“/home/op/OUT_ReportOutput.txt”时出错：No space left on device"
std::u16string DescribeDumpError(const Catalogue& texts, const diag::DumpError& error);

// A job that job::Load refused, named by its file:
// "无法使用作业文件“line-a.tjob”：作业文件已损坏（image: ...），... 没有下载任何内容。"
std::u16string DescribeJobRefusal(const Catalogue& texts, const std::filesystem::path& file,
                                  const job::LoadResult& refused);

// The same under a trust file (for a job of an unknown signer, the trust file is named).
std::u16string DescribeJobRefusal(const Catalogue& texts, const std::filesystem::path& file,
                                  const job::LoadResult& refused,
                                  const std::filesystem::path& trustFile);

// A trust file that cannot be used:
// "无法使用信任文件“keys.pem”：其中没有公钥；... 没有检查任何作业，没有下载任何内容。"
std::u16string DescribeTrustFileRefusal(const Catalogue& texts, const std::filesystem::path& file,
                                        const job::KeyFileResult& refused);

// Why station::LoadJobImage gave no image: the trust file's problem, or the job's.
std::u16string DescribeJobImageRefusal(const Catalogue& texts, const std::filesystem::path& jobFile,
                                       const std::filesystem::path& trustFile,
                                       const station::JobImage& refused);

// The same in one short line, for a notice that has one line of the window: "作业“line-a.tjob”
// 已损坏，不能锁定". The message box says it whole.
std::u16string JobRefusalNotice(const Catalogue& texts, const std::filesystem::path& file,
                                const job::LoadResult& refused);

// The same for station::LoadJobImage's refusal: the trust file's, or the job's.
std::u16string JobImageRefusalNotice(const Catalogue& texts, const std::filesystem::path& jobFile,
                                     const std::filesystem::path& trustFile,
                                     const station::JobImage& refused);

// The forwarder's status: "记录：已转发 12 / 等待 0", and why records wait.
std::u16string RecordsStatusText(const Catalogue& texts, const records::ForwarderStatus& status);

// What the open-file dialog offers for an image: Intel HEX files with their bank siblings
// (image::BankSiblingPath's names), then every file.
std::vector<FileKind> HexFileKinds(const Catalogue& texts);

// A trust file set (--trust, the station window's setting) means signed jobs only: a HEX file,
// which carries no signature, is refused before it is chosen, in every window. The words of that
// refusal, or nothing when no trust file is set and a HEX file may be loaded.
std::optional<std::u16string> HexFileRefusal(const Catalogue& texts,
                                             const std::filesystem::path& trustFile);

// The operating system's words for its error.
std::u16string OsReason(OsError osError);

}  // namespace tessaline::presenter
