#include "presenter/demo_programmers.h"

namespace tessaline::presenter {

link::sim::Options DemoProgrammer() {
  link::sim::Options options;
  options.reportDelay = std::chrono::milliseconds(1);
  return options;
}

link::sim::ArrivalPlan DemoArrivals() {
  link::sim::ArrivalPlan plan;
  plan.count = 24;
  plan.first = std::chrono::milliseconds(1500);
  plan.shortestGap = std::chrono::milliseconds(800);
  plan.longestGap = std::chrono::milliseconds(4000);
  plan.linger = std::chrono::milliseconds(2500);
  for (unsigned k = 0; k < plan.count; ++k) plan.programmers.push_back(DemoProgrammer());
  link::sim::Fault unplug;
  unplug.kind = link::sim::Fault::Kind::Unplug;
  unplug.step = 4;  // the second data block
  plan.programmers[4].faults.push_back(unplug);
  return plan;
}

}  // namespace tessaline::presenter
