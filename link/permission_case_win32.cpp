// Windows has no udev rule nor group to tell: a refused open is another program's doing there.

#include "link/permission_case.h"

namespace tessaline::link {

NodeFacts NodeFactsOf(const std::string& /*path*/) { return {}; }

}  // namespace tessaline::link
