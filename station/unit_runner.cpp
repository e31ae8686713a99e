#include "station/unit_runner.h"

namespace tessaline::station {

UnitRun RunUnit(link::HidBackend& backend, const std::string& path, const UnitImage& image,
                const UnitRunOptions& options) {
  protocol::GangOptions gang;
  gang.ackLimit = options.ackLimit;
  gang.cancel = options.cancel;
  if (options.onProgress) {
    gang.onProgress = [&](std::size_t, const protocol::GangProgress& p) { options.onProgress(p); };
  }
  const std::string paths[] = {path};
  return std::move(protocol::RunGang(backend, paths, image, gang).front());
}

std::string_view FailedStepName(const UnitRun& run) {
  if (run.ok()) return "";
  switch (run.failedStep) {
    case protocol::GangStep::Open:
      return "open";
    case protocol::GangStep::Connect:
      return "connect";
    case protocol::GangStep::Download:
      if (!run.download.failedAt) return "begin";
      switch (run.download.failedAt->step) {
        case protocol::DownloadStep::Begin:
          return "begin";
        case protocol::DownloadStep::Header:
          return "header";
        case protocol::DownloadStep::Block:
          return "block";
      }
      return "begin";
    case protocol::GangStep::Close:
      return "close";
  }
  return "";
}

}  // namespace tessaline::station
