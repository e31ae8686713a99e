#include <unistd.h>

#include <climits>

#include "station/host_name.h"

namespace tessaline::station {

std::string HostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

}  // namespace tessaline::station
