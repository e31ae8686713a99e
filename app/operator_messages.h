#pragma once
// The window's texts for the operator. The fixed phrases are the programmer vendor's own and are
// kept as they are; the added details (which file and line is faulty, which step of a command got
// no answer) follow them in the same language.

#include <QString>
#include <cstdint>
#include <optional>

#include "image/hex_error.h"
#include "protocol/download.h"

namespace tessaline::app {

inline const QString kMsgNoProgrammer = QStringLiteral("没有发现脱机编程器.");
inline const QString kMsgSeveralProgrammers = QStringLiteral("发现多个脱机编程器，请只连接一个。");
inline const QString kMsgCannotConnect = QStringLiteral("无法连接脱机编程器.");
inline const QString kMsgPermissionHint = QStringLiteral(
    "没有访问该设备的权限：请安装 udev 规则 70-tessaline.rules，然后重新插拔脱机编程器。");
inline const QString kMsgDisconnected = QStringLiteral("脱机下载器已PC断开连接");
inline const QString kMsgHexFileFaulty = QStringLiteral("打开的HEX文件有错误！！");
inline const QString kMsgChooseHexFile = QStringLiteral("请选择要下载的HEX文件！");
inline const QString kMsgChooseChip = QStringLiteral("请选择芯片型号!!");
inline const QString kMsgDownloadComplete = QStringLiteral("文件下载完成！");
inline const QString kMsgImageNotLoaded =
    QStringLiteral("HEX文件有错误，不能下载。请重新选择正确的HEX文件！");

// The programmer did not answer in time: which command or block, and what to do.
// "脱机编程器没有应答：第 17/128 块（地址 0x00002000）。请重新连接脱机编程器后再试。"
enum class CommandStep { Connect, Close };
QString NoAnswerMessage(CommandStep step, std::optional<std::uint8_t> lastOtherStatus);
QString NoAnswerMessage(const protocol::StepFailure& at,
                        std::optional<std::uint8_t> lastOtherStatus);

// Where and why a HEX file failed: "<file> 第 7 行：校验和错误（应为 0x3C，实为 0x3D）".
QString DescribeHexError(const image::HexError& error);

}  // namespace tessaline::app
