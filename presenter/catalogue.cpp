#include "presenter/catalogue.h"

#include <array>
#include <cstddef>

namespace tessaline::presenter {
namespace {

// The rows are filled by position, so the member order here fixes the column order of the table.
// Both texts have the same type: a row with its two languages exchanged still compiles and passes
// both checks below. The checks don't look at the texts either, so the two languages of a row must
// be kept using the same marker numbers by hand.
struct Entry {
  // Not read by Text(), which goes by the position of the row. It exists so that RowsInIdOrder()
  // can prove the position right.
  MsgId id;
  // Also the text Text() falls back to for a language value other than English.
  std::u16string_view chinese;
  // May place its markers in another order than the Chinese text, because Format() goes by the
  // number in a marker and not by where it stands.
  std::u16string_view english;
};

// One row per message id, in the order of the enumeration (checked below). The Chinese texts that
// the window showed before it spoke English are kept character for character.
constexpr Entry kEntries[] = {
    {MsgId::WindowTitle, u"Korvanta--脱机编程器下载工具V0.2",
     u"Korvanta--Offline Programmer Download Tool V0.2"},
    {MsgId::ExitButton, u"退出", u"Exit"},
    {MsgId::RefreshButton, u"刷新", u"Refresh"},
    {MsgId::BrowseButton, u"浏览", u"Browse"},
    {MsgId::DownloadButton, u"下载", u"Download"},
    {MsgId::ConnectButton, u"连接", u"Connect"},
    {MsgId::CloseButton, u"关闭", u"Close"},
    {MsgId::LengthLabel, u"文件长度", u"Length"},
    {MsgId::ChecksumLabel, u"校 验 和", u"Checksum"},
    {MsgId::ChipLabel, u"器件型号", u"Model"},
    {MsgId::ProgrammerFrame, u"连接脱机编程器", u"Connect the offline programmer"},
    {MsgId::FileFrame, u"选择要下载的文件", u"Choose the file to download"},
    {MsgId::OptionsFrame, u"程序下载选项", u"Download options"},

    {MsgId::InputToDeviceLabel, u"Input to device", u"Input to device"},
    {MsgId::OutputFromDeviceLabel, u"Output from device", u"Output from device"},
    {MsgId::TransmitImmediatelyCheck, u"Transmit Immediately", u"Transmit Immediately"},
    {MsgId::TransmitTextNowButton, u"Transmit Text Now", u"Transmit Text Now"},
    {MsgId::ClearButton, u"Clear", u"Clear"},
    {MsgId::FindOutputFileButton, u"Find Output File", u"Find Output File"},
    {MsgId::TerminalModeRadio, u"Terminal Mode", u"Terminal Mode"},
    {MsgId::FileTransferModeRadio, u"File Transfer Mode", u"File Transfer Mode"},
    {MsgId::BytesTransmittedLabel, u"Bytes Transmitted", u"Bytes Transmitted"},
    {MsgId::BytesReceivedLabel, u"Bytes Received", u"Bytes Received"},
    {MsgId::ClearOutputFileCheck, u"Clear Output File before transfer",
     u"Clear Output File before transfer"},
    {MsgId::RxedFromDeviceLabel, u"RXed from dev.", u"RXed from dev."},
    {MsgId::TxToDeviceLabel, u"TX to dev.", u"TX to dev."},
    {MsgId::InDataButton, u"IN_DATA", u"IN_DATA"},
    {MsgId::ClearBuffersButton, u"Clear Buffers", u"Clear Buffers"},
    {MsgId::OutDataButton, u"OUT_DATA", u"OUT_DATA"},
    {MsgId::TestPatternButton, u"Test Pattern", u"Test Pattern"},
    {MsgId::BytesPerReportLabel, u"Bytes per Report", u"Bytes per Report"},
    {MsgId::GetBaudrateButton, u"Get Baudrate", u"Get Baudrate"},
    {MsgId::SetBaudrateButton, u"Set Baudrate", u"Set Baudrate"},
    {MsgId::RawDataLabel, u"Raw Data", u"Raw Data"},
    {MsgId::ParsedDataLabel, u"Parsed Data", u"Parsed Data"},
    {MsgId::LoopbackNote, u"Note: this test requires that UART RX and TX be tied together.",
     u"Note: this test requires that UART RX and TX be tied together."},

    {MsgId::AboutTitle, u"About Tessaline", u"About Tessaline"},
    {MsgId::AboutVersion, u"Tessaline Version 1.0", u"Tessaline Version 1.0"},
    {MsgId::AboutSecondLine, u"For USB offline programmers", u"For USB offline programmers"},
    {MsgId::AboutOkButton, u"OK", u"OK"},
    {MsgId::AboutMenuItem, u"&About Tessaline...", u"&About Tessaline..."},

    {MsgId::NoProgrammer, u"没有发现脱机编程器.", u"No offline programmer found."},
    {MsgId::SeveralProgrammers, u"发现多个脱机编程器，请只连接一个。",
     u"Several offline programmers found; connect only one."},
    {MsgId::CannotConnect, u"无法连接脱机编程器.", u"Cannot connect to the offline programmer."},
    {MsgId::PermissionHint,
     u"没有访问该设备的权限：请安装 udev 规则 70-tessaline.rules，然后重新插拔脱机编程器。",
     u"No permission to open the device: install the udev rule 70-tessaline.rules, then unplug "
     u"the programmer and plug it in again."},
    {MsgId::Disconnected, u"脱机下载器已PC断开连接",
     u"The offline programmer has been disconnected from the PC."},
    {MsgId::DownloadIncomplete, u"文件下载未完成！请重新连接脱机编程器后重新下载。",
     u"The file download did not complete! Reconnect the programmer and download again."},
    {MsgId::HexFileFaulty, u"打开的HEX文件有错误！！", u"The opened HEX file has errors!"},
    {MsgId::ChooseHexFile, u"请选择要下载的HEX文件！", u"Please choose the HEX file to download!"},
    {MsgId::ChooseChip, u"请选择芯片型号!!", u"Please choose the chip model!"},
    {MsgId::DownloadComplete, u"文件下载完成！", u"File download complete!"},
    {MsgId::ImageNotLoaded, u"HEX文件有错误，不能下载。请重新选择正确的HEX文件！",
     u"The HEX file has errors and cannot be downloaded. Please choose a valid HEX file!"},
    {MsgId::ImageEmpty, u"HEX文件中没有数据，不能下载。请重新选择HEX文件！",
     u"The HEX file holds no data and cannot be downloaded. Please choose another HEX file!"},
    {MsgId::EnterUnsigned, u"请输入一个正整数。", u"Please enter a positive integer."},
    {MsgId::EnterSigned, u"请输入一个整数。", u"Please enter an integer."},
    {MsgId::StopDownloadQuestion, u"正在下载文件。要停止下载并退出吗？",
     u"A file download is in progress. Stop the download and exit?"},
    {MsgId::StopCommandQuestion, u"正在等待脱机编程器应答。要停止并退出吗？",
     u"Waiting for the programmer to answer. Stop and exit?"},
    {MsgId::SetSelectedIsSibling,
     u"注意：所选文件“%1”看起来是分页文件组中的第 %2 个分页文件，却被当作文件组的第一个文件读入，"
     u"其后的分页文件也随之读入。请选择文件组的第一个文件（文件名最后一个字符不是 1、2、3 "
     u"的那个）。",
     u"Note: the chosen file “%1” looks like bank file %2 of a set, yet it was loaded as the set's "
     u"first file, with the bank files after it. Choose the set's first file (the one whose name "
     u"does not end in 1, 2 or 3)."},
    {MsgId::SetSiblingNotLoaded, u"注意：分页文件“%1”存在，但没有读入：文件组在缺少的“%2”处结束。",
     u"Note: the bank file “%1” exists but was not loaded: the set ends at the missing “%2”."},
    {MsgId::SetDescriptorWithoutSiblings,
     u"注意：“%1”不是文件夹中的文件，而是已打开的描述符：没有在它旁边查找分页文件。",
     u"Note: “%1” names an open descriptor, not a file in a folder: no bank files were looked for "
     u"beside it."},

    {MsgId::NoAnswer, u"脱机编程器没有应答：%1。请重新连接脱机编程器后再试。",
     u"The offline programmer did not answer: %1. Reconnect the programmer and try again."},
    {MsgId::CommunicationFailed, u"与脱机编程器通信失败：%1（%2）。请重新插拔脱机编程器后再试。",
     u"Communication with the offline programmer failed: %1 (%2). Unplug the programmer, plug it "
     u"in again and try again."},
    {MsgId::AnsweredOtherStatus,
     u"脱机编程器对%1的应答状态为 %2，而不是 0xAA。请重新连接脱机编程器后再试。",
     u"The offline programmer answered %1 with status %2, not 0xAA. Reconnect the programmer and "
     u"try again."},
    {MsgId::StepConnect, u"连接命令", u"the connect command"},
    {MsgId::StepClose, u"关闭命令", u"the close command"},
    {MsgId::StepBegin, u"下载开始命令", u"the begin command"},
    {MsgId::StepHeader, u"文件头命令", u"the header command"},
    {MsgId::StepBlock, u"第 %1/%2 块（地址 0x%3）", u"block %1 of %2 (address 0x%3)"},

    {MsgId::HexWhereLine, u"%1 第 %2 行", u"%1, line %2"},
    {MsgId::HexWhatWhere, u"%1：%2", u"%1: %2"},
    {MsgId::HexCannotOpen, u"无法打开（%1）", u"cannot be opened (%1)"},
    {MsgId::HexNoColon, u"记录不是以冒号开头（第 %1 列为 %2）",
     u"a record does not start with a colon (column %1 holds %2)"},
    {MsgId::HexBadDigit, u"第 %1 列不是十六进制数字（%2）",
     u"column %1 is not a hexadecimal digit (%2)"},
    {MsgId::HexChecksumMismatch, u"校验和错误（应为 %1，实为 %2）",
     u"checksum mismatch (expected %1, found %2)"},
    {MsgId::HexUnexpectedEof, u"文件意外结束（缺少结束记录）",
     u"the file ends unexpectedly (no end-of-file record)"},
    {MsgId::HexUnsupportedRecordType, u"不支持的记录类型 %1", u"unsupported record type %1"},
    {MsgId::HexReadError, u"读取失败（%1）", u"reading failed (%1)"},
    {MsgId::HexBadLineEnd, u"行尾错误（第 %1 列为 %2）", u"bad line end (column %1 holds %2)"},
    {MsgId::HexNotRegularFile, u"不是普通文件（管道、设备或套接字）",
     u"not a regular file (a pipe, a device or a socket)"},

    {MsgId::DumpWriteError, u"写入文件“%1”时出错：%2", u"Cannot write the file “%1”: %2"},

    {MsgId::StationMenuItem, u"生产工位(&S)...", u"Production &station..."},
    {MsgId::StationWindowTitle, u"Korvanta--生产工位", u"Korvanta--Production station"},
    {MsgId::StationImageFrame, u"下载的映像", u"Image to download"},
    {MsgId::StationFileLabel, u"文件", u"File"},
    {MsgId::StationProgrammersFrame, u"脱机编程器", u"Offline programmers"},
    {MsgId::StationLockButton, u"锁定并开始(&L)", u"&Lock and start"},
    {MsgId::StationUnlockButton, u"解锁(&U)", u"&Unlock"},
    {MsgId::StationStoppingButton, u"正在停止…", u"Stopping…"},
    {MsgId::StationKeepLockedButton, u"保持锁定", u"Keep locked"},
    {MsgId::StationUnlockQuestion,
     u"解锁后可以更换文件和芯片型号。工位将停止，正在下载的脱机编程器会被中止。确定要解锁吗？",
     u"Unlocking lets you change the file and the chip model. The station stops, and programmers "
     u"being loaded are stopped. Unlock?"},
    {MsgId::StationStopQuestion, u"正在向脱机编程器下载。要停止工位并退出吗？",
     u"Programmers are being loaded. Stop the station and exit?"},
    {MsgId::StationLog, u"日志：%1", u"Log: %1"},
    {MsgId::StationCounters, u"已下载 %1　失败 %2", u"Loaded %1   Failed %2"},
    {MsgId::StationCountersDetail, u"已下载 %1　失败 %2（%3）", u"Loaded %1   Failed %2 (%3)"},
    {MsgId::StationClassCount, u"%1 %2", u"%1 %2"},
    {MsgId::StationListSeparator, u"，", u", "},
    {MsgId::StationWaiting, u"等待编程器", u"waiting for a programmer"},
    {MsgId::StationOpening, u"正在打开", u"opening"},
    {MsgId::StationConnecting, u"正在连接", u"connecting"},
    {MsgId::StationLoadingBlock, u"正在下载 %1/%2 块", u"loading block %1 of %2"},
    {MsgId::StationClosing, u"正在关闭", u"closing"},
    {MsgId::StationLoaded, u"下载完成", u"loaded"},
    {MsgId::StationFailed, u"失败：%1", u"failed: %1"},
    {MsgId::StationTakenOut, u"%1（已拔出）", u"%1 (taken out)"},
    {MsgId::StationWhyAtStep, u"%1（%2）", u"%1 (%2)"},
    {MsgId::StationStepBlock, u"第 %1/%2 块", u"block %1 of %2"},
    {MsgId::StationClassNoAnswer, u"没有应答", u"no answer"},
    {MsgId::StationClassUnplugged, u"被拔出", u"unplugged"},
    {MsgId::StationClassStopped, u"已中止", u"stopped"},
    {MsgId::StationClassCommunication, u"通信失败", u"communication failed"},
    {MsgId::StationClassCannotOpen, u"无法打开", u"cannot be opened"},
    {MsgId::StationClassNoPermission, u"没有访问权限（udev 规则）", u"no permission (udev rule)"},
    {MsgId::StationClassOther, u"出错", u"error"},
    {MsgId::StationImageChanged,
     u"文件已在磁盘上更改：工位继续下载锁定时载入的映像。要下载新文件，请解锁后重新浏览。",
     u"The file changed on disk: the station goes on with the image loaded when it was locked. "
     u"To download the new file, unlock and browse again."},
    {MsgId::StationLogCannotOpen, u"无法打开日志文件“%1”：%2",
     u"Cannot open the log file “%1”: %2"},
    {MsgId::StationLogInUse, u"另一个工位正在使用它", u"another station is using it"},
    {MsgId::StationLogFailed, u"无法写入日志文件“%1”：%2。工位已停止。以下单元没有记入日志：\n%3",
     u"Cannot write the log file “%1”: %2. The station has stopped. These units are not in the "
     u"log:\n%3"},
    {MsgId::StationUnitLine, u"%1（%2）：%3", u"%1 (%2): %3"},
    {MsgId::StationNoWatcher, u"此系统无法得知脱机编程器的插入，工位不能运行。",
     u"This system does not tell when programmers are plugged in; the station cannot run."},
    {MsgId::StationWaitFailed, u"等待脱机编程器失败：%1。工位已停止。",
     u"Waiting for programmers failed: %1. The station has stopped."},
    {MsgId::StationBrowseButton, u"浏览(&B)...", u"&Browse..."},
    {MsgId::StationChipLabel, u"器件型号(&M)", u"&Model"},
    {MsgId::StationExitButton, u"退出(&X)", u"E&xit"},
    {MsgId::StationSoundCheck, u"失败时响铃(&S)", u"&Sound on failure"},
    {MsgId::StationPresent, u"已插入，等待锁定", u"plugged in, awaits the lock"},
    {MsgId::ProgrammerInUse, u"无法连接脱机编程器：另一个程序正在使用它。请关闭该程序后再试。",
     u"Cannot connect to the offline programmer: another program is using it. Close that "
     u"program and try again."},
    {MsgId::StationClassInUse, u"被另一个程序占用", u"in use by another program"},

    {MsgId::JobRefused, u"无法使用作业文件“%1”：%2。没有下载任何内容。",
     u"The job “%1” cannot be used: %2. Nothing is downloaded."},
    {MsgId::JobCannotRead, u"无法读取作业文件（%1），请检查路径",
     u"the job cannot be read (%1): check the path"},
    {MsgId::JobNotAJob, u"这不是作业文件（%1）；作业文件由 tessaline-cli job create 生成",
     u"it is not a job file (%1); a job is made by tessaline-cli job create"},
    {MsgId::JobUnknownVersion,
     u"作业文件的版本为 %1，本程序只认识版本 %2 的作业；请使用生成它的程序或更新的版本",
     u"the job is of version %1, and this program knows version %2 jobs; use the program that "
     u"made it, or a newer one"},
    {MsgId::JobAltered,
     u"作业文件在生成之后被修改过，其中的内容一概不用；请向工程部门索取批准的作业",
     u"the job was changed after it was made, so nothing of it is used; ask engineering for the "
     u"approved job"},
    {MsgId::JobDamaged, u"作业文件已损坏（%1），其中的内容一概不用；请向工程部门索取批准的作业",
     u"the job is damaged (%1), so nothing of it is used; ask engineering for the approved job"},
    {MsgId::JobUnknownModel,
     u"本程序不认识作业文件的器件型号（%1）；请使用生成它的程序或更新的版本",
     u"the job's chip model is unknown to this program (%1); use the program that made it, or a "
     u"newer one"},

    {MsgId::StationRecordsLabel, u"记录服务器(&R)", u"Plant &records"},
    {MsgId::StationPasswordLabel, u"密码(&P)", u"&Password"},
    {MsgId::RecordsStatus, u"记录：已转发 %1 / 等待 %2", u"records: forwarded %1 / waiting %2"},
    {MsgId::RecordsUnreachable, u"%1 / 无法连接服务器%2", u"%1 / server unreachable%2"},
    {MsgId::RecordsRefused, u"%1 / 服务器拒收一条记录%2", u"%1 / the server refuses a record%2"},
    {MsgId::RecordsLogUnreadable, u"%1 / 无法读取日志（%2）", u"%1 / the log cannot be read (%2)"},
    {MsgId::RecordsCursorUnwritable, u"%1 / 无法写入转发位置（%2）",
     u"%1 / the forwarding cursor cannot be written (%2)"},
    {MsgId::RecordsWhy, u"（%1，SQLSTATE %2）", u" (%1, SQLSTATE %2)"},

    {MsgId::RecordsTableMissing,
     u"%1 / 表 tessaline_units 不存在，且此登录无权创建（由数据库管理员用 tessaline-cli records "
     u"setup 创建）%2",
     u"%1 / the table tessaline_units is missing and this login may not make it (the database's "
     u"administrator makes it: tessaline-cli records setup)%2"},
    {MsgId::RecordsTableUnreadable, u"%1 / 此登录无权读取表 tessaline_units%2",
     u"%1 / this login may not read the table tessaline_units%2"},
    {MsgId::RecordsTableOtherShape, u"%1 / 表 tessaline_units 缺少记录所需的列，或某列类型不符%2",
     u"%1 / the table tessaline_units lacks a column the records need, or has one of another "
     u"type%2"},
    {MsgId::RecordsTableNoUniqueKey,
     u"%1 / 表 tessaline_units 的 unit_id 没有唯一键：重发的记录会成为第二行，因此不向其转发",
     u"%1 / the table tessaline_units has no unique key on unit_id: a record sent again would be "
     u"a second row, so nothing is forwarded into it"},
    {MsgId::RecordsTooSlow, u"%1 / 服务器未能及时完成语句（表被锁定或服务器繁忙）%2",
     u"%1 / the server did not finish a statement in time (a locked table or a busy server)%2"},
    {MsgId::RecordsSetAsideFailed, u"%1 / 无法把被拒收的记录放入 %2（%3）",
     u"%1 / a refused record cannot be set aside in %2 (%3)"},
    {MsgId::RecordsSetAside, u"%1 / 已搁置 %2（见 %3）", u"%1 / set aside %2 (see %3)"},
    {MsgId::RecordsCursorReset, u"%1 / 转发位置与日志不符：整个日志重新发送",
     u"%1 / the cursor did not fit the log: all of it sent again"},
    {MsgId::StationLogNoFolder,
     u"未指定日志文件，也没有存放默认日志的用户数据文件夹（HOME 或 LOCALAPPDATA 未设置）：请用 "
     u"--log FILE 指定日志文件。",
     u"No log file is named and there is no user data folder for the default one (HOME or "
     u"LOCALAPPDATA is not set): name the log with --log FILE."},
    {MsgId::StationLineStation,
     u"另一个工位正在本机运行%"
     u"1。每台电脑只运行一个工位，以免同一台编程器被两个工位下载。请先结束它。",
     u"Another station runs on this PC%1. One station per PC, so that no programmer is loaded by "
     u"two: end it first."},
    {MsgId::StationLineHolder, u"（进程 %1，%2，%3 起）", u" (pid %1, %2, since %3)"},
    {MsgId::StationLineGangs,
     u"本机正在进行多台编程器的下载（download --all 或 "
     u"--device），工位不与它同时运行。请等它结束。",
     u"A gang download (download --all or --device) runs on this PC; the station does not run "
     u"beside it: let it end first."},
    {MsgId::StationLineFailed, u"无法取得生产线的锁“%1”：%2",
     u"Cannot take the production line's lock “%1”: %2"},
    {MsgId::StationWaitingForSlot, u"等待空闲位置（%1 台）：%2",
     u"Waiting for a free slot (%1): %2"},
    {MsgId::StationHeldElsewhere, u"被另一个程序占用（%1 台）：%2",
     u"Held by another program (%1): %2"},
    {MsgId::PermissionRuleNotApplied,
     u"没有访问该设备的权限：udev 规则 70-tessaline.rules 已安装，但没有作用于 %1。请执行 sudo "
     u"udevadm control --reload-rules && sudo udevadm trigger，然后重新插拔脱机编程器。",
     u"No permission to open the device: the udev rule 70-tessaline.rules is installed but did "
     u"not apply to %1. Reload the rules with sudo udevadm control --reload-rules && sudo udevadm "
     u"trigger, then unplug the programmer and plug it in again."},
    {MsgId::PermissionNoGroup,
     u"没有访问该设备的权限：udev 规则 70-tessaline.rules 已安装，但系统中没有 plugdev 组。请执行 "
     u"sudo groupadd --system plugdev 和 sudo udevadm control --reload-rules && sudo udevadm "
     u"trigger，重新插拔脱机编程器，再执行 sudo usermod -aG plugdev %1 并重新登录。",
     u"No permission to open the device: the udev rule 70-tessaline.rules is installed, but the "
     u"system has no group plugdev. Make it with sudo groupadd --system plugdev, reload the rules "
     u"(sudo udevadm control --reload-rules && sudo udevadm trigger) and replug the programmer; "
     u"then add the user with sudo usermod -aG plugdev %1 and log in again."},
    {MsgId::PermissionNotInGroup,
     u"没有访问该设备的权限：udev 规则只允许在本机座席登录的用户和 plugdev 组的成员使用脱机编程器，"
     u"而用户 %1 两者都不是。请执行 sudo usermod -aG plugdev %1，然后重新登录。",
     u"No permission to open the device: the udev rule gives the programmer to the user logged in "
     u"at the seat and to the group plugdev, and the user %1 is neither. Add the user with sudo "
     u"usermod -aG plugdev %1, then log in again."},
    {MsgId::PermissionGroupNotYet,
     u"没有访问该设备的权限：用户 %1 已在 plugdev 组中，但本次登录早于加入该组。请注销后重新登录。",
     u"No permission to open the device: the user %1 is in the group plugdev, but this session "
     u"began before that. Log out and in again."},
    {MsgId::HexFileKind, u"Intel HEX 文件", u"Intel HEX files"},
    {MsgId::AllFileKind, u"所有文件", u"All files"},
    {MsgId::StationClassAnswered, u"应答 %1", u"answered %1"},
    {MsgId::JobDamagedPlain, u"作业文件已损坏，其中的内容一概不用；请向工程部门索取批准的作业",
     u"the job is damaged, so nothing of it is used; ask engineering for the approved job"},
    {MsgId::StationLastOut, u"上一台 %1：%2", u"last: %1, %2"},
    {MsgId::StationTakenOutEnded, u"%1（已拔出）：%2", u"%1 (taken out): %2"},
    {MsgId::StationJobNotice, u"作业“%1”%2，不能锁定", u"The job “%1” %2: no lock"},
    {MsgId::JobShortCannotRead, u"无法读取", u"cannot be read"},
    {MsgId::JobShortNotAJob, u"不是作业文件", u"is not a job"},
    {MsgId::JobShortUnknownVersion, u"的版本不认识", u"is of an unknown version"},
    {MsgId::JobShortAltered, u"生成之后被修改过", u"was changed after it was made"},
    {MsgId::JobShortDamaged, u"已损坏", u"is damaged"},
    {MsgId::JobShortUnknownModel, u"的器件型号不认识", u"names an unknown chip model"},
    {MsgId::JobShortUnsigned, u"未经签名", u"is not signed"},
    {MsgId::JobShortUnknownSigner, u"的签名密钥不受信任", u"is signed by a key not trusted"},
    {MsgId::JobShortBadSignature, u"的签名与内容不符", u"has a signature that does not match"},
    {MsgId::StationTrustNotice, u"信任文件“%1”不能使用，不能锁定",
     u"The trust file “%1” cannot be used: no lock"},
    {MsgId::StationOperatorLabel, u"操作员(&O)", u"&Operator"},
    {MsgId::StationWorkOrderLabel, u"工单(&W)", u"&Work order"},
    {MsgId::StationLotLabel, u"批次(&T)", u"Lo&t"},
    {MsgId::StationMadeByRefused, u"%1：%2。请重新扫描或输入。", u"%1: %2. Scan or type it again."},
    {MsgId::StationMadeByTooLong, u"最多 %1 个字符", u"at most %1 characters"},
    {MsgId::StationMadeByControl, u"含有不是文字的字符", u"it holds a character that is not text"},
    {MsgId::StationMadeByOuterSpace, u"开头或结尾有空格", u"it starts or ends with a space"},
    {MsgId::StationProductLabel, u"产品(&D)", u"Pro&duct"},
    {MsgId::StationSettingsItem, u"更改设置(&G)…", u"Chan&ge settings…"},
    {MsgId::StationPinItem, u"主管 PIN(&N)…", u"Supervisor P&IN…"},
    {MsgId::StationPinOk, u"确定", u"OK"},
    {MsgId::StationPinCancel, u"取消", u"Cancel"},
    {MsgId::StationPinAsk, u"请主管输入 PIN：", u"The supervisor's PIN:"},
    {MsgId::StationPinWrong, u"PIN 错误，已 %1 次", u"Wrong PIN, %1 times"},
    {MsgId::StationPinPaused, u"PIN 错误，已 %1 次：请 %2 秒后再试",
     u"Wrong PIN, %1 times: try again in %2 s"},
    {MsgId::StationPinDamaged,
     u"保存的主管 PIN 已损坏，无法核对，因此不能解锁或更改设置；请管理员删除设置 station/pin "
     u"后重新设置",
     u"The kept supervisor's PIN is damaged and cannot be checked, so nothing unlocks and the "
     u"settings stay as they are; the administrator removes the setting station/pin and sets a new "
     u"PIN"},
    {MsgId::StationPinNew, u"新的主管 PIN（留空则取消 PIN）：",
     u"The new supervisor's PIN (empty: no PIN):"},
    {MsgId::StationPinAgain, u"请再次输入新的主管 PIN：", u"The new supervisor's PIN again:"},
    {MsgId::StationPinMismatch, u"两次输入的 PIN 不一致，PIN 没有改变",
     u"The two PINs differ; the PIN is as it was"},
    {MsgId::StationPinTooShort, u"PIN 至少要有 %1 个字符，PIN 没有改变",
     u"A PIN has at least %1 characters; the PIN is as it was"},
    {MsgId::StationPinSet, u"已设置主管 PIN：解锁、退出和更改设置都需要它",
     u"The supervisor's PIN is set: unlocking, ending and changing the settings need it"},
    {MsgId::StationPinRemoved, u"已取消主管 PIN", u"The supervisor's PIN is removed"},
    {MsgId::StationPinCannotMake, u"系统没有给出随机数，无法生成主管 PIN，PIN 没有改变",
     u"The system gives no random numbers, so the supervisor's PIN cannot be made; the PIN is as "
     u"it was"},
    {MsgId::StationTrustItem, u"信任文件(&K)…", u"Trusted &keys…"},
    {MsgId::StationTrustKind, u"公钥文件", u"Public keys"},
    {MsgId::StationTrustShown, u"信任文件：%1", u"Trusted keys: %1"},
    {MsgId::StationTrustRemove, u"不再使用信任文件“%1”？之后未签名的作业也会被接受。",
     u"No longer use the trust file “%1”? Jobs that nobody signed are then taken too."},
    {MsgId::StationTrustRemoveButton, u"不再使用", u"No longer use it"},
    {MsgId::StationTrustKeepButton, u"保留", u"Keep it"},
    {MsgId::StationProductNeedsRecords,
     u"产品“%1”的作业来自工厂数据库：请填写记录服务器。没有开始。",
     u"The product “%1” takes its job from the plant's database: give the plant records' "
     u"connection. Nothing started."},
    {MsgId::StationReleaseUnreachable,
     u"无法连接工厂数据库（%2），本机也没有保存产品“%1”的作业：工位不能开始。",
     u"The plant's database cannot be reached (%2) and no job of “%1” is kept here: the station "
     u"does not start."},
    {MsgId::StationReleaseNone, u"工厂数据库中没有为产品“%1”发布的作业：工位不能开始。",
     u"No job is released for “%1” in the plant's database: the station does not start."},
    {MsgId::StationReleaseRefused, u"产品“%1”发布的作业被拒绝：%2",
     u"The job released for “%1” is refused: %2"},
    {MsgId::StationReleaseKeptRefused,
     u"无法连接工厂数据库（%2），本机保存的产品“%1”的作业被拒绝：%3",
     u"The plant's database cannot be reached (%2), and the job of “%1” kept here is refused: %3"},
    {MsgId::StationReleaseNow, u"产品“%1”：作业“%2”", u"Product “%1”: job “%2”"},
    {MsgId::StationReleaseRetired, u"产品“%1”已没有发布的作业（已停用）：不再开始新的单元",
     u"No job is released for “%1” any more (retired): no unit starts"},
    {MsgId::StationReleaseAway, u"%1；工厂数据库自 %2 起无法连接",
     u"%1; the plant's database is unreachable since %2"},
    {MsgId::JobUnsigned,
     u"作业文件未经签名，而本站只接受签名的作业（信任文件）；请向工程部门索取签名的作业",
     u"the job is not signed, and this station takes signed jobs only (a trust file is set); ask "
     u"engineering for the signed job"},
    {MsgId::JobUnknownSigner,
     u"作业文件由密钥 %1 "
     u"签名，但该密钥不在信任文件“%2”中，其中的内容一概不用；请向工程部门索取批准的作业",
     u"the job is signed by the key %1, which is not in the trust file “%2”, so nothing of it is "
     u"used; ask engineering for the approved job"},
    {MsgId::JobBadSignature,
     u"作业文件的签名（密钥 "
     u"%1）与其内容不符：作业在签名之后被修改过，或签名已损坏，其中的内容一概不用；请向工程部门索取"
     u"批准的作业",
     u"the job's signature (key %1) does not match its content: the job was changed after it was "
     u"signed, or its signature is damaged, so nothing of it is used; ask engineering for the "
     u"approved job"},
    {MsgId::TrustFileRefused, u"无法使用信任文件“%1”：%2。没有检查任何作业，没有下载任何内容。",
     u"The trust file “%1” cannot be used: %2. No job is checked, nothing is downloaded."},
    {MsgId::TrustFileCannotRead, u"无法读取该文件（%1），请检查路径",
     u"it cannot be read (%1): check the path"},
    {MsgId::TrustFileNoKey, u"其中没有公钥；信任文件由要信任的 .pub 公钥文件依次连接而成",
     u"it holds no public key; a trust file is the .pub files of the keys to trust, one after the "
     u"other"},
    {MsgId::TrustFileWrongKind, u"其中第 %1 个密钥不是公钥（私钥或证书不应放在信任文件中）",
     u"its key %1 is no public key (a private key or a certificate does not belong in a trust "
     u"file)"},
    {MsgId::TrustFileNotP256, u"其中第 %1 个密钥不是 ECDSA P-256 密钥",
     u"its key %1 is not an ECDSA P-256 key"},
    {MsgId::TrustFileDamaged, u"其中第 %1 个密钥已损坏", u"its key %1 is damaged"},
    {MsgId::HexFileUnderTrust,
     u"已设置信任文件“%1”：本站只接受签名的作业，不能使用 HEX 文件。请向工程部门索取签名的作业。",
     u"A trust file is set (“%1”): this station takes signed jobs only, not a HEX file. Ask "
     u"engineering for the signed job."},
    {MsgId::StationTileWhyAtStep, u"%1（%2）", u"%1, %2"},
    {MsgId::StationTileStepBlock, u"第 %1/%2 块", u"%1/%2"},
    {MsgId::StationTileStepConnect, u"连接命令", u"connect"},
    {MsgId::StationTileStepBegin, u"下载开始命令", u"begin"},
    {MsgId::StationTileStepHeader, u"文件头命令", u"header"},
    {MsgId::StationTileStepClose, u"关闭命令", u"close"},
    {MsgId::StationTileAnswered, u"应答 %1", u"answer %1"},
    {MsgId::StationReleaseAsking, u"正在向工厂数据库查询产品“%1”的作业…",
     u"Asking the plant's database for the job of “%1”…"},
};

// Taken from the initialiser list, not from the enumeration, so that the comparison below means
// something: a forgotten row makes this number smaller than kCount.
constexpr std::size_t kEntryCount = std::size(kEntries);
// The ids count up from 0 without gaps, so kCount equals the number of ids before it. A new id
// must therefore go ahead of kCount, and its row must go at the same place in the table. This
// check alone would accept a table where one id appears twice and another is absent; the order
// check below rejects that.
static_assert(kEntryCount == static_cast<std::size_t>(MsgId::kCount),
              "every message id has exactly one row");

// Runs in the compiler, through the assertion below. It compares the id of each row with the index
// of that row, which catches swapped rows as well as duplicates.
constexpr bool RowsInIdOrder() {
  for (std::size_t i = 0; i < kEntryCount; ++i) {
    // With the rows of ExitButton (1) and RefreshButton (2) swapped, i = 1 finds id 2 and the
    // build stops.
    if (static_cast<std::size_t>(kEntries[i].id) != i) return false;
  }
  return true;
}
// Text() depends on this: without it a misplaced row would put a wrong caption on the screen with
// no error at run time.
static_assert(RowsInIdOrder(), "the rows follow the order of the message ids");

}  // namespace

// The view returned points at a string literal, so it stays valid for the whole run and the caller
// need not copy it.
std::u16string_view Text(MsgId id, Language language) {
  const auto index = static_cast<std::size_t>(id);
  // Stops kCount itself, or an integer cast to MsgId that is too large, from reading past the end
  // of the table. The caller gets an empty view. There is no lower bound to check, as the
  // underlying type is unsigned.
  if (index >= kEntryCount) return {};
  const Entry& entry = kEntries[index];
  return language == Language::English ? entry.english : entry.chinese;
}

std::u16string Format(std::u16string_view pattern,
                      std::initializer_list<std::u16string_view> args) {
  std::u16string out;
  // The 32 extra units are only an allowance for the arguments; longer ones make the string grow
  // as usual.
  out.reserve(pattern.size() + 32);
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char16_t c = pattern[i];
    // The length test must come before the reads of the next character, or a percent sign at the
    // end of the pattern would read past the view. A percent sign not followed by 1 to 9 is
    // ordinary text, so “%0” and a final “%” are copied as they are. There is no escape: “%%1”
    // gives a percent sign followed by the first argument. Only one digit is taken, so “%10” is
    // the first argument followed by “0”.
    if (c == u'%' && i + 1 < pattern.size() && pattern[i + 1] >= u'1' && pattern[i + 1] <= u'9') {
      // Markers count from 1 and arguments from 0: “%3” gives n = 2.
      const auto n = static_cast<std::size_t>(pattern[i + 1] - u'1');
      // A marker beyond the last argument adds nothing but is still consumed below. An argument
      // that no marker names is dropped silently, and a marker that occurs twice inserts its
      // argument twice.
      if (n < args.size()) out += *(args.begin() + n);
      // Steps onto the digit; the loop's own increment then moves past it. Without this the digit
      // would be copied after the argument.
      ++i;
      continue;
    }
    // Copying single UTF-16 units is enough: both halves of a surrogate pair pass through here in
    // order, and neither can equal a percent sign or a digit.
    out += c;
  }
  return out;
}

}  // namespace tessaline::presenter
