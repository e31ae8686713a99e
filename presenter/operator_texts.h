#pragma once
// The window's messages that carry details: which step of a command got no answer, where and why
// a HEX file failed, which dump file could not be written. In the window's language; the fixed
// phrases come from the catalogue.

#include <cstdint>
#include <optional>
#include <string>

#include "diag/dump_file.h"
#include "image/hex_error.h"
#include "presenter/catalogue.h"
#include "protocol/download.h"

namespace tessaline::presenter {

enum class CommandStep : std::uint8_t { Connect, Close };

// "脱机编程器没有应答：连接命令。请重新连接脱机编程器后再试。"
std::u16string NoAnswerText(const Catalogue& texts, CommandStep step,
                            std::optional<std::uint8_t> lastOtherStatus);
// "脱机编程器没有应答：第 17/128 块（地址 0x02000）。请重新连接脱机编程器后再试。"
std::u16string NoAnswerText(const Catalogue& texts, const protocol::StepFailure& at);

// "<file> 第 7 行：校验和错误（应为 0x3C，实为 0x3D）"
std::u16string DescribeHexError(const Catalogue& texts, const image::HexError& error);

// "写入文件“/home/op/OUT_ReportOutput.txt”时出错：No space left on device"
std::u16string DescribeDumpError(const Catalogue& texts, const diag::DumpError& error);

// The operating system's words for an errno value.
std::u16string OsReason(int osError);

}  // namespace tessaline::presenter
