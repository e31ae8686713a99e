// The facts of a node's permission on Linux: stat of the node, the group database, this
// process's groups, and the rule's file in udev's folders.

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "link/permission_case.h"

namespace tessaline::link {
namespace {

bool ProcessHasGroup(gid_t gid) {
  if (::getegid() == gid) return true;
  const int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const int got = ::getgroups(count, groups.data());
  for (int i = 0; i < got; ++i) {
    if (groups[static_cast<std::size_t>(i)] == gid) return true;
  }
  return false;
}

// The user of this process is a member of the group `g` in the databases (its own primary group
// or the group's member list): what the next login gives.
bool UserListed(const group& g, const passwd& user) {
  if (user.pw_gid == g.gr_gid) return true;
  for (char** member = g.gr_mem; member && *member; ++member) {
    if (std::strcmp(*member, user.pw_name) == 0) return true;
  }
  return false;
}

}  // namespace

NodeFacts NodeFactsOf(const std::string& path) {
  NodeFacts facts;
  struct stat node {};
  if (::stat(path.c_str(), &node) == 0) {
    facts.nodeKnown = true;
    facts.nodeGid = node.st_gid;
    facts.nodeMode = node.st_mode & 07777;
  }
  std::vector<char> userBuffer(16384);
  passwd userEntry{};
  passwd* user = nullptr;
  if (::getpwuid_r(::getuid(), &userEntry, userBuffer.data(), userBuffer.size(), &user) != 0) {
    user = nullptr;
  }
  if (user) facts.user = user->pw_name;
  std::vector<char> buffer(65536);
  group entry{};
  group* found = nullptr;
  const std::string name(kAccessGroup);
  if (::getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
    facts.groupGid = found->gr_gid;
    facts.userListed = user && UserListed(*found, *user);
    facts.processInGroup = ProcessHasGroup(found->gr_gid);
  }
  for (const std::string_view folder : kRuleFolders) {
    const std::string rule = std::string(folder) + "/" + std::string(kRuleFile);
    if (::access(rule.c_str(), F_OK) == 0) facts.ruleInstalled = true;
  }
  return facts;
}

}  // namespace tessaline::link
