// Which of the udev rule's two ways in failed, from the facts of the node, the group, this
// process and the rule's file: a table of the cases a plant's PCs show.

#include "link/permission_case.h"

#include <gtest/gtest.h>

namespace tessaline::link {
namespace {

constexpr unsigned kPlugdev = 46;
constexpr unsigned kRoot = 0;

TEST(PermissionCase, TellsTheRulesWaysInApart) {
  struct Case {
    const char* what;
    NodeFacts facts;
    PermissionCase expected;
  };
  // The node as the rule leaves it: plugdev's, 0660.
  const auto applied = [](bool listed, bool inProcess) {
    return NodeFacts{.nodeKnown = true,
                     .nodeGid = kPlugdev,
                     .nodeMode = 0660,
                     .groupGid = kPlugdev,
                     .userListed = listed,
                     .processInGroup = inProcess,
                     .ruleInstalled = true,
                     .user = {}};
  };
  // Root's node, 0600 (what the kernel makes when no rule matched).
  const auto rootsNode = [](bool ruleInstalled, std::optional<unsigned> group) {
    return NodeFacts{.nodeKnown = true,
                     .nodeGid = kRoot,
                     .nodeMode = 0600,
                     .groupGid = group,
                     .ruleInstalled = ruleInstalled,
                     .user = {}};
  };
  NodeFacts groupCannotWrite = applied(false, false);
  groupCannotWrite.nodeMode = 0640;
  NodeFacts otherGroup = applied(false, false);
  otherGroup.nodeGid = 20;
  const Case cases[] = {
      {"root's node, no rule installed", rootsNode(false, kPlugdev), PermissionCase::NoRule},
      {"root's node, no rule and no group", rootsNode(false, std::nullopt), PermissionCase::NoRule},
      {"root's node, the rule installed (not reloaded, not replugged)", rootsNode(true, kPlugdev),
       PermissionCase::RuleNotApplied},
      {"the rule installed, the node the group's but not writable by it", groupCannotWrite,
       PermissionCase::RuleNotApplied},
      {"the rule installed, the node another group's", otherGroup, PermissionCase::RuleNotApplied},
      {"the rule installed, no group plugdev on the system", rootsNode(true, std::nullopt),
       PermissionCase::NoGroup},
      {"applied; the user neither at the seat nor in the group", applied(false, false),
       PermissionCase::NotInGroup},
      {"applied; the user added to the group, this session older", applied(true, false),
       PermissionCase::GroupNotYet},
      {"applied and the process in the group, refused all the same", applied(true, true),
       PermissionCase::Unknown},
      {"the node gone", NodeFacts{.groupGid = kPlugdev, .ruleInstalled = true, .user = {}},
       PermissionCase::Unknown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecidePermissionCase(c.facts), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace tessaline::link
