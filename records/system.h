#pragma once
// What the plant records need of the platform. The durable replacing of a file is every
// module's (platform/durable_file.h); the host name is the station's (station/host_name.h).

#include "platform/durable_file.h"

namespace tessaline::records {

using tessaline::ReplaceFileDurably;

}  // namespace tessaline::records
