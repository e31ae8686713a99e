#pragma once
// Why this process may not open a programmer's node, told apart for the advice: the packaged udev
// rule (70-tessaline.rules) gives the node to the user at the seat (uaccess) and to the group
// plugdev (mode 0660), for SSH, services, kiosk users and systemd. Either no rule gave the node
// away, or it did and this user is neither at the seat nor in the group. The front ends put the
// case into words.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessaline::link {

// The group the rule gives the node to.
inline constexpr std::string_view kAccessGroup = "plugdev";
// The rule's file, and where udev reads rules from.
inline constexpr std::string_view kRuleFile = "70-tessaline.rules";
inline constexpr std::string_view kRuleFolders[] = {"/etc/udev/rules.d", "/usr/lib/udev/rules.d",
                                                    "/lib/udev/rules.d",
                                                    "/usr/local/lib/udev/rules.d"};

enum class PermissionCase : std::uint8_t {
  NoRule,          // no rule matched the node, and the rule is not installed: install it
  RuleNotApplied,  // the rule is installed but the node does not show it: reload udev, replug
  NoGroup,         // the rule is installed, but the system has no group plugdev: make it
  NotInGroup,      // the rule applied; this user is neither at the seat nor in the group
  GroupNotYet,     // the user is in the group, but this session began before: log in again
  Unknown,         // the node is the group's and this process in it, yet refused; or gone
};

// What the decision reads: the node's owner and mode, the group, this process and user, and the
// rule's file. NodeFactsOf gathers them from the system; tests give their own.
struct NodeFacts {
  bool nodeKnown = false;  // the node could be looked at (stat)
  unsigned nodeGid = 0;
  unsigned nodeMode = 0;             // permission bits
  std::optional<unsigned> groupGid;  // the access group's id; none when it does not exist
  bool userListed = false;      // the user is a member of the group (its list or primary group)
  bool processInGroup = false;  // this process has the group (its groups now)
  bool ruleInstalled = false;   // the rule's file is in one of the rule folders
  std::string user;             // this process's user's name; empty when unknown
};

PermissionCase DecidePermissionCase(const NodeFacts& facts);

// The facts for the node at `path`, for this process (Linux; elsewhere nothing is known).
NodeFacts NodeFactsOf(const std::string& path);

// The case for the node at `path`, as this process sees it now, and the user it is about.
struct PermissionFinding {
  PermissionCase kind = PermissionCase::Unknown;
  std::string user;
};
inline PermissionFinding FindPermissionCase(const std::string& path) {
  NodeFacts facts = NodeFactsOf(path);
  return {DecidePermissionCase(facts), std::move(facts.user)};
}

}  // namespace tessaline::link
