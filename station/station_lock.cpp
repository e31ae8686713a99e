#include "station/station_lock.h"

#include <sstream>

namespace tessaline::station {

LineLockResult LineLock::Take(LineRole role, const std::string& program,
                              const link::HidBackend& backend) {
  return Take(role, program, backend.claimScope() != link::SystemClaimScope());
}

std::string LineHolderText(const LineHolder& holder) {
  return "pid " + holder.pid + "\nprogram " + holder.program + "\nsince " + holder.since + "\n";
}

LineHolder ParseLineHolder(const std::string& text) {
  LineHolder holder;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    const std::string key = line.substr(0, space), value = line.substr(space + 1);
    if (key == "pid") holder.pid = value;
    if (key == "program") holder.program = value;
    if (key == "since") holder.since = value;
  }
  return holder;
}

}  // namespace tessaline::station
