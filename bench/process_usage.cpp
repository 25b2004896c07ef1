#include "process_usage.h"

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace quarn::bench {

namespace {

std::optional<long long> status_kib(pid_t pid, const std::string& key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) {
      std::istringstream fields(line.substr(key.size()));
      long long kib = 0;
      if (fields >> kib) return kib;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<long long> resident_kib(pid_t pid) { return status_kib(pid, "VmRSS:"); }

std::optional<long long> peak_resident_kib(pid_t pid) { return status_kib(pid, "VmHWM:"); }

namespace {

std::vector<pid_t> children_of(pid_t pid) {
  std::vector<pid_t> children;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (dir == nullptr) return children;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    // The kernel lists children under the thread that created them, so the files of all threads
    // are needed to find every child.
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
  for (std::size_t i = 0; i < tree.size(); ++i) {
    for (pid_t child : children_of(tree[i])) tree.push_back(child);
  }
  return tree;
}

std::optional<long long> tree_resident_kib(pid_t pid) {
  auto total = resident_kib(pid);
  if (!total) return std::nullopt;
  const auto tree = process_tree(pid);
  // Starts at 1 because tree[0] is `pid`, already in the total.
  for (std::size_t i = 1; i < tree.size(); ++i) *total += resident_kib(tree[i]).value_or(0);
  return total;
}

namespace {

std::optional<double> cpu_seconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The command name may hold blanks; the fields after it are plain numbers.
  const std::size_t name_end = text.rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  // The search ran from the back because the name may itself contain ')'. Skipping ") " leaves the
  // text at field 3, the process state, which is why the count below starts at 3.
  std::istringstream fields(text.substr(name_end + 2));
  std::string field;
  unsigned long long user = 0, system = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) user = std::stoull(field);
    if (i == 15) system = std::stoull(field);
  }
  // Fields 14 and 15 are clock ticks: 250 user and 50 system ticks at 100 per second make 3.0
  // seconds.
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace

// Time of children that have ended is not included, so the sum can fall between two samples when a
// descendant exits.
std::optional<double> tree_cpu_seconds(pid_t pid) {
  auto total = cpu_seconds(pid);
  if (!total) return std::nullopt;
  const auto tree = process_tree(pid);
  for (std::size_t i = 1; i < tree.size(); ++i) *total += cpu_seconds(tree[i]).value_or(0);
  return total;
}

}  // namespace quarn::bench
