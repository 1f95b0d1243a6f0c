// The DWARF line table, read through a bounded cursor without allocating: the source line of
// an address inside one routine, the way the failure reports show it.
#pragma once

#include <cstdint>

#include "platform/line_info/file_cursor.h"
#include "platform/platform.h"

namespace os::line_info {

// Where a section lies in the executable file.
struct Section {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  bool found() const { return size != 0; }
};

struct DwarfSections {
  Section debug_line, debug_line_str, debug_str;
};

// For a routine at link addresses [start, end): whether `target` lies in it, and if so the line
// of the last row of the routine's own source file that starts before it (so a return address
// that starts the next line shows the calling line) and that file's bare name. False when the
// line table cannot be read.
bool find_routine_line(FileWindow& file, const DwarfSections& sections, std::uint64_t start,
                       std::uint64_t end, std::uint64_t target, SourceLine& result);

}  // namespace os::line_info
