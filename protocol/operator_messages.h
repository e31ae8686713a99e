#pragma once
// The operator messages of the download, exactly as the window shows them.

namespace tessaline::protocol {

inline constexpr const char* kMsgChooseHexFile = "请选择要下载的HEX文件！";
inline constexpr const char* kMsgChooseChipModel = "请选择芯片型号!!";
inline constexpr const char* kMsgDownloadComplete = "文件下载完成！";

}  // namespace tessaline::protocol
