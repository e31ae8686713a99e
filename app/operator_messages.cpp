#include "app/operator_messages.h"

#include <system_error>

namespace tessaline::app {
namespace {

QString Hex2(unsigned value) {
  return QStringLiteral("0x") + QString::number(value, 16).toUpper().rightJustified(2, u'0');
}

// A character found where another belonged: itself when printable, its code otherwise.
QString Found(std::uint8_t c) {
  if (c >= 0x21 && c <= 0x7E) return QStringLiteral("'%1'").arg(QChar::fromLatin1(char(c)));
  return Hex2(c);
}

QString OsReason(int osError) {
  return QString::fromStdString(std::generic_category().message(osError));
}

}  // namespace

QString DescribeHexError(const image::HexError& e) {
  using image::HexFault;
  const QString file = QString::fromStdU16String(e.file.u16string());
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
  }
  return QStringLiteral("%1：%2").arg(where, reason);
}

}  // namespace tessaline::app
