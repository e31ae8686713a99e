#include "link/permission_case.h"

namespace tessaline::link {

PermissionCase DecidePermissionCase(const NodeFacts& facts) {
  if (!facts.nodeKnown) return PermissionCase::Unknown;
  // The rule applied when the node is the group's, and the group may read and write it.
  constexpr unsigned kGroupReadWrite = 0060;
  const bool applied = facts.groupGid && facts.nodeGid == *facts.groupGid &&
                       (facts.nodeMode & kGroupReadWrite) == kGroupReadWrite;
  if (!applied) {
    if (!facts.ruleInstalled) return PermissionCase::NoRule;
    return facts.groupGid ? PermissionCase::RuleNotApplied : PermissionCase::NoGroup;
  }
  if (facts.processInGroup) return PermissionCase::Unknown;
  return facts.userListed ? PermissionCase::GroupNotYet : PermissionCase::NotInGroup;
}

}  // namespace tessaline::link
