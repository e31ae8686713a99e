#pragma once
// Windows only, for the tests: the unit log as OpenUnitLog opens it, on a disk that holds no more
// than `sizeLimit` bytes of it. A write that would pass the limit writes what fits and then fails
// with ERROR_DISK_FULL, as a disk that fills in the middle of a record does.

#include <cstdint>
#include <filesystem>

#include "station/unit_log.h"

namespace tessaline::station {

LogOpenResult OpenUnitLogWithSizeLimit(const std::filesystem::path& path, std::uint64_t sizeLimit);

}  // namespace tessaline::station
