// What memory a long-lived process may still take: a limit past which the kernel does not fail an
// allocation but kills the process (a memory group's, as systemd's MemoryMax= and containers set
// it) must be known beforehand, as nothing fails before it.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/platform.h"

namespace os {
namespace {

// The file's first bytes, as text in `buffer`; empty when it cannot be read.
std::string_view read_small_file(const char* path, char* buffer, std::size_t size) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::size_t used = 0;
  for (ssize_t n; used < size && (n = read(fd, buffer + used, size - used)) != 0; used += n)
    if (n < 0) {
      used = 0;
      break;
    }
  close(fd);
  return {buffer, used};
}

// The text up to the separator, or all of it; `rest` moves past the separator. (Not substr,
// which may throw, and nothing here may.)
std::string_view next_field(std::string_view& rest, char separator) {
  const char* start = rest.data();
  const char* end = start;
  const char* last = start + rest.size();
  while (end != last && *end != separator) ++end;
  rest = end == last ? std::string_view() : std::string_view(end + 1, last - end - 1);
  return {start, static_cast<std::size_t>(end - start)};
}

// The number the text begins with; -1 when it begins with none (a group's "max").
std::int64_t leading_number(std::string_view text) {
  std::int64_t value = -1;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    const std::int64_t digit = c - '0';
    if (value > (INT64_MAX - digit) / 10) return -1;
    value = (value < 0 ? 0 : value * 10) + digit;
  }
  return value;
}

// The path of the file under the group's folder, in `path`; false when it does not fit.
bool file_path(std::string_view folder, const char* file, char (&path)[4096 + 64]) {
  const std::size_t name = std::strlen(file);
  if (folder.size() + 1 + name >= sizeof path) return false;
  std::memcpy(path, folder.data(), folder.size());
  path[folder.size()] = '/';
  std::memcpy(path + folder.size() + 1, file, name + 1);
  return true;
}

// The number in the file under the group's folder; -1 when there is none.
std::int64_t group_number(std::string_view folder, const char* file) {
  char path[4096 + 64];
  if (!file_path(folder, file, path)) return -1;
  char text[32];
  return leading_number(read_small_file(path, text, sizeof text));
}

// The processes in the group: the lines of its process list, at least 1 (this one).
int processes_in(std::string_view folder) {
  char path[4096 + 64];
  if (!file_path(folder, "cgroup.procs", path)) return 1;
  char list[4096];
  int lines = 0;
  for (char c : read_small_file(path, list, sizeof list)) lines += c == '\n';
  return std::max(lines, 1);
}

// A v1 group's "no limit": the largest page count in bytes, and anything near it.
constexpr std::int64_t v1_unlimited = std::int64_t{1} << 62;

// Keeps the least room seen: `room` is -1 until one is, and a `left` of -1 is no limit.
bool keep_least(std::int64_t& room, std::int64_t left) {
  if (left < 0 || (room >= 0 && left >= room)) return false;
  room = left;
  return true;
}

// The least room left in the group and each group above it, its limit less its use (-1 for
// none), and the processes in the group. `root` is where the hierarchy is mounted, `group` the
// process's group in it.
MemoryRoom room_in_groups(std::string_view root, std::string_view group, const char* limit_file,
                          const char* usage_file) {
  char folder[4096 + 64];
  if (root.size() + group.size() >= sizeof folder) return {-1, 1};
  std::memcpy(folder, root.data(), root.size());
  // (The root group is an empty path, with no data to copy.)
  if (!group.empty()) std::memcpy(folder + root.size(), group.data(), group.size());
  const std::size_t own = root.size() + group.size();
  MemoryRoom room = {-1, 1};
  for (std::size_t length = own;;) {
    const std::string_view here(folder, length);
    const std::int64_t limit = group_number(here, limit_file);
    if (limit >= 0 && limit < v1_unlimited) {
      const std::int64_t used = std::max<std::int64_t>(group_number(here, usage_file), 0);
      keep_least(room.available, std::max<std::int64_t>(limit - used, 0));
    }
    if (length <= root.size()) {
      if (room.available >= 0) room.processes = processes_in({folder, own});
      return room;
    }
    while (length > root.size() && folder[length - 1] != '/') --length;  // the group above
    if (length > root.size()) --length;
  }
}

}  // namespace

MemoryRoom memory_room() {
  MemoryRoom room = {-1, 1};
  // The address space, less what the process maps now.
  rlimit address_space = {};
  if (getrlimit(RLIMIT_AS, &address_space) == 0 && address_space.rlim_cur != RLIM_INFINITY) {
    char text[64];
    const std::int64_t pages =
        leading_number(read_small_file("/proc/self/statm", text, sizeof text));
    const std::int64_t mapped = pages < 0 ? 0 : pages * sysconf(_SC_PAGESIZE);
    keep_least(room.available, std::max<std::int64_t>(
                                   static_cast<std::int64_t>(address_space.rlim_cur) - mapped, 0));
  }
  // The memory groups: "0::/path" in the unified hierarchy, "N:...memory...:/path" in v1's.
  char groups[8192];
  std::string_view lines = read_small_file("/proc/self/cgroup", groups, sizeof groups);
  while (!lines.empty()) {
    std::string_view line = next_field(lines, '\n');
    const std::string_view hierarchy = next_field(line, ':');
    const std::string_view controllers = next_field(line, ':');
    std::string_view path = line;
    if (path.empty() || path[0] != '/') continue;
    if (path == "/") path = {};
    std::string_view root;
    const char* limit_file = nullptr;
    const char* usage_file = nullptr;
    if (hierarchy == "0" && controllers.empty()) {
      root = "/sys/fs/cgroup";
      limit_file = "memory.max";
      usage_file = "memory.current";
    } else {
      for (std::string_view rest = controllers; !rest.empty();)
        if (next_field(rest, ',') == "memory") {
          root = "/sys/fs/cgroup/memory";
          limit_file = "memory.limit_in_bytes";
          usage_file = "memory.usage_in_bytes";
          break;
        }
    }
    if (limit_file == nullptr) continue;
    // The processes of its own group share the room with it.
    const MemoryRoom groups = room_in_groups(root, path, limit_file, usage_file);
    if (keep_least(room.available, groups.available)) room.processes = groups.processes;
  }
  return room;
}

}  // namespace os
