/*
 * Turns the details of a failure into complete Chinese sentences for the operator. Both public
 * overloads for a missing answer end in one helper, which adds the last other status when there is
 * one and closes with the advice to reconnect. A HEX error is split into a place and a reason,
 * joined at the end. Nothing here keeps state or shows a dialog; the caller gets a string.
 */
#include "app/operator_messages.h"

#include <system_error>

namespace tessaline::app {
namespace {

// Two digits is a minimum width, not a limit: 10 gives 0x0A, while 0x123 stays 0x123.
QString Hex2(unsigned value) {
  return QStringLiteral("0x") + QString::number(value, 16).toUpper().rightJustified(2, u'0');
}

// A character found where another belonged: itself when printable, its code otherwise.
QString Found(std::uint8_t c) {
  // The range starts above the space, so a blank is shown as 0x20 instead of an empty-looking pair
  // of quotes.
  if (c >= 0x21 && c <= 0x7E) return QStringLiteral("'%1'").arg(QChar::fromLatin1(char(c)));
  return Hex2(c);
}

QString OsReason(int osError) {
  return QString::fromStdString(std::generic_category().message(osError));
}

QString NoAnswer(const QString& step, std::optional<std::uint8_t> lastOtherStatus) {
  QString text = QStringLiteral("脱机编程器没有应答：%1").arg(step);
  if (lastOtherStatus)
    text += QStringLiteral("（最后的应答状态为 %1）").arg(Hex2(*lastOtherStatus));
  return text + QStringLiteral("。请重新连接脱机编程器后再试。");
}

}  // namespace

QString NoAnswerMessage(CommandStep step, std::optional<std::uint8_t> lastOtherStatus) {
  return NoAnswer(
      step == CommandStep::Connect ? QStringLiteral("连接命令") : QStringLiteral("关闭命令"),
      lastOtherStatus);
}

QString NoAnswerMessage(const protocol::StepFailure& at,
                        std::optional<std::uint8_t> lastOtherStatus) {
  switch (at.step) {
    // Open has no phrase of its own and is reported as the connect command.
    case protocol::SessionStep::Open:
    case protocol::SessionStep::Connect:
      return NoAnswerMessage(CommandStep::Connect, lastOtherStatus);
    case protocol::SessionStep::Close:
      return NoAnswerMessage(CommandStep::Close, lastOtherStatus);
    case protocol::SessionStep::Begin:
      return NoAnswer(QStringLiteral("下载开始命令"), lastOtherStatus);
    case protocol::SessionStep::Header:
      return NoAnswer(QStringLiteral("文件头命令"), lastOtherStatus);
    // A block failure leaves the switch for the text below, which needs the block number and
    // address.
    case protocol::SessionStep::Block:
      break;
  }
  // The block number is printed as it comes, with nothing added. Block 17 of 128 at address 0x2000
  // reads 17/128 and 0x02000; an address longer than five digits is not cut.
  return NoAnswer(QStringLiteral("第 %1/%2 块（地址 0x%3）")
                      .arg(at.block)
                      .arg(at.blocks)
                      .arg(QString::number(at.address, 16).toUpper().rightJustified(5, u'0')),
                  lastOtherStatus);
}

QString DescribeHexError(const image::HexError& e) {
  using image::HexFault;
  const QString file = QString::fromStdU16String(e.file.u16string());
  // A line number of zero or less means the fault belongs to the file as a whole, so the file name
  // stands alone.
  const QString where = e.line > 0 ? QStringLiteral("%1 第 %2 行").arg(file).arg(e.line) : file;
  QString reason;
  switch (e.fault) {
    case HexFault::CannotOpen:
      reason = QStringLiteral("无法打开（%1）").arg(OsReason(e.osError));
      break;
    case HexFault::NoColon:
      reason =
          QStringLiteral("记录不是以冒号开头（第 %1 列为 %2）").arg(e.column).arg(Found(e.found));
      break;
    case HexFault::BadHexDigit:
      reason = QStringLiteral("第 %1 列不是十六进制数字（%2）").arg(e.column).arg(Found(e.found));
      break;
    case HexFault::ChecksumMismatch:
      reason =
          QStringLiteral("校验和错误（应为 %1，实为 %2）").arg(Hex2(e.expected), Hex2(e.found));
      break;
    case HexFault::UnexpectedEof:
      reason = QStringLiteral("文件意外结束（缺少结束记录）");
      break;
    case HexFault::UnsupportedRecordType:
      reason = QStringLiteral("不支持的记录类型 %1").arg(Hex2(e.recordType));
      break;
    case HexFault::ReadError:
      reason = QStringLiteral("读取失败（%1）").arg(OsReason(e.osError));
      break;
    case HexFault::BadLineEnd:
      reason = QStringLiteral("行尾错误（第 %1 列为 %2）").arg(e.column).arg(Found(e.found));
      break;
    case HexFault::NotRegularFile:
      reason = QStringLiteral("不是普通文件（管道、设备或套接字）");
      break;
  }
  // Both parts go in with one call, so a percent sign and digit inside the file name are not taken
  // for the second placeholder.
  return QStringLiteral("%1：%2").arg(where, reason);
}

}  // namespace tessaline::app
