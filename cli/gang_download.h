#pragma once
// The download verb with several programmers: --all, --device given more than once,
// --wait-count and --repeat. One worker per programmer; a summary table, or one JSON array per
// round; the exit code of the first programmer in the list that failed.

#include "cli/download_options.h"

namespace tessaline::cli {

int RunGangDownload(const DownloadCliOptions& options);

}  // namespace tessaline::cli
