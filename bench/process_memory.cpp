/*
 * Adds up the resident memory of a process and its descendants from the text files under Linux's
 * /proc. The sum starts with the root, then follows the list that process_tree builds by asking
 * for the children of each process it has found. Processes may come and go between these reads: a
 * vanished descendant adds 0, while a vanished root gives no result.
 */
#include "process_memory.h"

#include <dirent.h>

#include <fstream>
#include <sstream>
#include <string>

namespace quarn::bench {

std::optional<long long> resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) {
      std::istringstream fields(line.substr(6));
      long long kib = 0;
      if (fields >> kib) return kib;
    }
  }
  return std::nullopt;
}

namespace {

std::vector<pid_t> children_of(pid_t pid) {
  std::vector<pid_t> children;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (dir == nullptr) return children;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream list(tasks + "/" + entry->d_name + "/children");
    pid_t child = 0;
    while (list >> child) children.push_back(child);
  }
  closedir(dir);
  return children;
}

}  // namespace

std::vector<pid_t> process_tree(pid_t pid) {
  std::vector<pid_t> tree{pid};
  // The index survives the reallocation that push_back may cause, and the loop also visits entries
  // appended on the way, until no process adds children.
  for (std::size_t i = 0; i < tree.size(); ++i) {
    for (pid_t child : children_of(tree[i])) tree.push_back(child);
  }
  return tree;
}

std::optional<long long> tree_resident_kib(pid_t pid) {
  auto total = resident_kib(pid);
  if (!total) return std::nullopt;
  const auto tree = process_tree(pid);
  for (std::size_t i = 1; i < tree.size(); ++i) *total += resident_kib(tree[i]).value_or(0);
  return total;
}

}  // namespace quarn::bench
