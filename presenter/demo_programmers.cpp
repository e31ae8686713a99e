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
  plan.first = std::chrono::milliseconds(200);
  plan.shortestGap = std::chrono::milliseconds(800);
  plan.longestGap = std::chrono::milliseconds(4000);
  plan.linger = std::chrono::milliseconds(250);
  for (unsigned k = 0; k < plan.count; ++k) plan.programmers.push_back(DemoProgrammer());
  link::sim::Fault unplug;
  unplug.kind = link::sim::Fault::Kind::Unplug;
  unplug.step = 4;  // the second data block
  plan.programmers[4].faults.push_back(unplug);
  return plan;
}

link::sim::ArrivalPlan PictureArrivals() {
  // Twenty programmers for sixteen slots: loaded, two loading slowly, failed in three classes
  // (no answer, refused at the connect, pulled out mid-way, whose slot the 17th takes), and three
  // waiting for a slot.
  link::sim::ArrivalPlan plan;
  plan.count = 20;
  plan.first = std::chrono::milliseconds(50);
  plan.shortestGap = std::chrono::milliseconds(30);
  plan.longestGap = std::chrono::milliseconds(120);
  plan.linger = std::chrono::hours(1);  // the operator has not taken them out yet
  plan.programmers.resize(plan.count);
  link::sim::Fault noAnswer;
  noAnswer.kind = link::sim::Fault::Kind::NoAnswer;
  noAnswer.step = 4;  // the second data block
  plan.programmers[3].faults.push_back(noAnswer);
  link::sim::Fault refused;
  refused.kind = link::sim::Fault::Kind::Status;
  refused.step = 0;  // the connect command
  refused.recover = false;
  plan.programmers[6].faults.push_back(refused);
  link::sim::Fault unplug;
  unplug.kind = link::sim::Fault::Kind::Unplug;
  unplug.step = 4;
  plan.programmers[9].faults.push_back(unplug);
  plan.programmers[8].reportDelay = std::chrono::milliseconds(200);
  plan.programmers[12].reportDelay = std::chrono::milliseconds(250);
  return plan;
}

}  // namespace tessaline::presenter
