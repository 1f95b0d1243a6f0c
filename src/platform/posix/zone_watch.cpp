// The C library reads a zone's rules once: while TZ stays as it was, never again. A responder
// that lives for months would keep the rules it started with after an administrator points
// /etc/localtime at another zone, or a tzdata upgrade rewrites the file TZ names. So the file is
// looked at once a second at most, and a change has the rules read anew.
#include "platform/posix/zone_watch.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "platform/posix/library_memory.h"

namespace os::posix {
namespace {

// What tells one version of a file from another: replaced (another inode, another file system:
// a new link or mount), or rewritten in place (its size, its times).
struct FileStamp {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified = {};
  timespec changed = {};
};

bool operator==(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool same(const FileStamp& a, const FileStamp& b) {
  return a.exists == b.exists && a.device == b.device && a.inode == b.inode && a.size == b.size &&
         a.modified == b.modified && a.changed == b.changed;
}

char zone_file[4096];
FileStamp last_seen;

FileStamp stamp_of(const char* path) {
  struct stat status = {};
  if (stat(path, &status) != 0) return {};
  return {true, status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim};
}

// The file the C library takes the rules from: TZ's (a leading colon aside; empty names UTC),
// under TZDIR unless it is a path; without TZ, /etc/localtime. A TZ that names no file (a rule
// such as "EST5EDT" spelled out) has nothing to follow, and its file never appears.
void find_zone_file() {
  const char* tz = getenv("TZ");
  if (tz == nullptr) {
    std::snprintf(zone_file, sizeof zone_file, "/etc/localtime");
    return;
  }
  if (*tz == ':') ++tz;
  if (*tz == '\0') tz = "Universal";
  if (*tz == '/') {
    std::snprintf(zone_file, sizeof zone_file, "%s", tz);
    return;
  }
  const char* directory = getenv("TZDIR");
  if (directory == nullptr || *directory == '\0') directory = "/usr/share/zoneinfo";
  std::snprintf(zone_file, sizeof zone_file, "%s/%s", directory, tz);
}

// The environment's own "TZ=..." entry, to be put back as it was.
char* tz_entry() {
  for (char** entry = environ; *entry != nullptr; ++entry)
    if (std::strncmp(*entry, "TZ=", 3) == 0) return *entry;
  return nullptr;
}

// Has the C library read the rules anew. It does only when TZ's value changed since it last
// read them (without TZ, only when the file's inode or its time in seconds did), so for a moment
// TZ names a rule that needs no file, and then again what it named.
void read_rules_anew() {
  static char no_file[] = "TZ=UTC0";
  char* entry = tz_entry();
  putenv(no_file);
  tzset();
  if (entry != nullptr)
    putenv(entry);
  else
    unsetenv("TZ");
  load_time_zone();
}

}  // namespace

bool zone_watched = false;
std::int64_t zone_last_look = 0;

void look_at_time_zone(std::int64_t second) {
  zone_last_look = second;
  const FileStamp now = stamp_of(zone_file);
  if (same(now, last_seen)) return;
  last_seen = now;
  read_rules_anew();
}

}  // namespace os::posix

void os::watch_time_zone() {
  posix::find_zone_file();
  posix::last_seen = posix::stamp_of(posix::zone_file);
  posix::zone_watched = true;
}
