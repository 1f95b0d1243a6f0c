/*
 * Turns an address inside a routine into a source line and file name by running the DWARF line
 * programs of versions 2 to 5. Each unit's header is parsed first, then its program is run from a
 * fresh state, while one Search carries what was found across the units. The row at the routine's
 * start address fixes the unit and file number, and later rows compete for the best line. Only
 * after that is the file number turned into a path, with the header of the unit it came from.
 */
#include "platform/line_info/dwarf_lines.h"

#include <cstring>

namespace os::line_info {
namespace {

// A line program unit's header, as far as the lookup needs it.
struct LineUnit {
  std::uint64_t end = 0;
  std::uint16_t version = 0;
  bool offsets_64 = false;
  std::uint8_t address_size = 8;
  std::uint8_t min_instruction_length = 1;
  std::int8_t line_base = 0;
  std::uint8_t line_range = 1;
  std::uint8_t opcode_base = 1;
  std::uint8_t standard_lengths[32] = {};
  std::uint64_t file_table = 0;  // where the file entries (v5: their format) begin
  std::uint64_t program = 0;
};

bool read_unit_header(FileCursor& cursor, LineUnit& unit) {
  std::uint64_t length = cursor.u32();
  if (length == 0xFFFFFFFF) {
    // This length value marks the 64-bit DWARF format: the real length follows, and later offsets
    // in the unit take eight bytes instead of four.
    unit.offsets_64 = true;
    length = cursor.u64();
  }
  // Compared with the bytes left rather than added to the position first, so a huge length cannot
  // wrap around and pass.
  if (!cursor.ok() || length > cursor.end() - cursor.position()) return false;
  unit.end = cursor.position() + length;
  unit.version = cursor.u16();
  if (unit.version < 2 || unit.version > 5) return false;
  if (unit.version >= 5) {
    unit.address_size = cursor.u8();
    cursor.u8();  // segment selector size
  }
  std::uint64_t header_length = unit.offsets_64 ? cursor.u64() : cursor.u32();
  // The header length counts from just after its own field, so the program's start must be worked
  // out here, before anything else is read.
  unit.program = cursor.position() + header_length;
  unit.min_instruction_length = cursor.u8();
  if (unit.version >= 4) cursor.u8();  // maximum operations per instruction
  cursor.u8();                         // default is_stmt
  unit.line_base = static_cast<std::int8_t>(cursor.u8());
  unit.line_range = cursor.u8();
  unit.opcode_base = cursor.u8();
  // The line range is a divisor in scan_unit, so zero is refused; the opcode base bounds the
  // writes into standard_lengths.
  if (unit.line_range == 0 || unit.opcode_base == 0 ||
      unit.opcode_base > sizeof unit.standard_lengths)
    return false;
  // Opcodes count from 1, so a base of 13 is followed by 12 lengths and slot 0 stays unused.
  for (int i = 1; i < unit.opcode_base; ++i) unit.standard_lengths[i] = cursor.u8();
  if (unit.version < 5) {
    // Include directories: strings up to an empty one.
    while (cursor.ok() && cursor.u8() != 0)
      while (cursor.ok() && cursor.u8() != 0) {
      }
  }
  unit.file_table = cursor.position();
  return cursor.ok() && unit.program <= unit.end && unit.end <= cursor.end();
}

constexpr std::uint64_t DW_LNCT_path = 1;
constexpr std::uint64_t DW_FORM_block = 0x09, DW_FORM_block1 = 0x0a, DW_FORM_data1 = 0x0b,
                        DW_FORM_data2 = 0x05, DW_FORM_data4 = 0x06, DW_FORM_data8 = 0x07,
                        DW_FORM_data16 = 0x1e, DW_FORM_string = 0x08, DW_FORM_strp = 0x0e,
                        DW_FORM_udata = 0x0f, DW_FORM_line_strp = 0x1f;

// Reads one attribute value of a v5 entry: a path is copied into `path` when it is one.
bool read_form(FileWindow& file, FileCursor& cursor, const LineUnit& unit,
               const DwarfSections& sections, std::uint64_t form, char* path,
               std::size_t capacity) {
  // Every form handled here must consume exactly its own bytes, even when the value is not wanted,
  // because the next value starts right after it.
  switch (form) {
    case DW_FORM_string:
      cursor.string(path, capacity);
      return true;
    case DW_FORM_strp:
    case DW_FORM_line_strp: {
      std::uint64_t offset = unit.offsets_64 ? cursor.u64() : cursor.u32();
      const Section& strings = form == DW_FORM_strp ? sections.debug_str : sections.debug_line_str;
      // The string lies in another section, so a second cursor reads it and the main one stays
      // just after the offset. Both share the file window, which reloads when either reads outside
      // it.
      FileCursor text(file, strings.offset, strings.offset + strings.size);
      text.seek(strings.offset + offset);
      text.string(path, capacity);
      return text.ok();
    }
    case DW_FORM_udata:
      cursor.uleb();
      return true;
    case DW_FORM_data1:
      cursor.skip(1);
      return true;
    case DW_FORM_data2:
      cursor.skip(2);
      return true;
    case DW_FORM_data4:
      cursor.skip(4);
      return true;
    case DW_FORM_data8:
      cursor.skip(8);
      return true;
    case DW_FORM_data16:
      cursor.skip(16);
      return true;
    case DW_FORM_block:
      cursor.skip(cursor.uleb());
      return true;
    case DW_FORM_block1:
      cursor.skip(cursor.u8());
      return true;
    default:
      // A form of unknown size hides where the next value starts, so the whole lookup fails.
      return false;
  }
}

// The path of entry `index` of the unit's file table.
bool file_path(FileWindow& file, const DwarfSections& sections, const LineUnit& unit,
               std::uint64_t index, char* path, std::size_t capacity) {
  // The unit's program start bounds the cursor, so a damaged table cannot run on into the opcodes.
  FileCursor cursor(file, unit.file_table, unit.program);
  path[0] = '\0';
  if (unit.version < 5) {
    // Entries are numbered from 1: a name, then directory, time and length.
    for (std::uint64_t i = 1; cursor.ok(); ++i) {
      cursor.string(path, capacity);
      // An empty name ends the table, so an index beyond the last entry fails here; index 0
      // matches no entry.
      if (path[0] == '\0') return false;
      cursor.uleb(), cursor.uleb(), cursor.uleb();
      if (i == index) return cursor.ok();
    }
    return false;
  }
  // Skip the directory table, then walk the file entries (numbered from 0) by their format.
  for (int table = 0; table < 2; ++table) {
    // The directory and file tables share one layout: pairs of content type and form, a count,
    // then the entries. Directories are read only to get past them.
    std::uint64_t formats[16][2];
    std::uint8_t format_count = cursor.u8();
    if (format_count > 16) return false;
    for (int i = 0; i < format_count; ++i)
      formats[i][0] = cursor.uleb(), formats[i][1] = cursor.uleb();
    std::uint64_t count = cursor.uleb();
    for (std::uint64_t entry = 0; entry < count && cursor.ok(); ++entry) {
      char value[128];
      for (int i = 0; i < format_count; ++i) {
        if (!read_form(file, cursor, unit, sections, formats[i][1], value, sizeof value))
          return false;
        if (table == 1 && entry == index && formats[i][0] == DW_LNCT_path)
          std::memcpy(path, value, capacity < sizeof value ? capacity : sizeof value);
      }
      if (table == 1 && entry == index) {
        path[capacity - 1] = '\0';
        return cursor.ok();
      }
    }
  }
  return false;
}

// Lives through all units of one lookup. If no row qualifies, as when the target is the routine's
// first address, best_line stays 0.
struct Search {
  std::uint64_t start, end, target;  // link addresses: the routine and the address looked up
  bool started = false;              // the routine's first row has been seen
  std::uint64_t unit = 0, file = 0;  // the routine's source file, from that row
  std::uint64_t best_address = 0;
  std::int64_t best_line = 0;
};

// Runs one unit's line program, keeping the routine's rows before the target.
void scan_unit(FileCursor& cursor, std::uint64_t unit_offset, const LineUnit& unit,
               Search& search) {
  std::uint64_t address = 0, file = 1;
  std::int64_t line = 1;
  auto row = [&] {
    if (address == search.start && !search.started) {
      search.started = true;
      search.unit = unit_offset;
      search.file = file;
    }
    // The last row that starts before the target: a return address that starts the next
    // line's code shows the line of its call.
    if (search.started && search.unit == unit_offset && search.file == file &&
        address >= search.start && address < search.end && address < search.target &&
        address >= search.best_address) {
      search.best_address = address;
      search.best_line = line;
    }
  };
  cursor.seek(unit.program);
  while (cursor.ok() && cursor.position() < unit.end) {
    std::uint8_t opcode = cursor.u8();
    if (opcode >= unit.opcode_base) {
      // One opcode advances both address and line and emits a row. With base 13, line base -5 and
      // range 14, opcode 75 adjusts to 62: the address moves 62 / 14 = 4 instructions and the line
      // by -5 + 62 % 14 = 1.
      std::uint8_t adjusted = opcode - unit.opcode_base;
      address += (adjusted / unit.line_range) * unit.min_instruction_length;
      line += unit.line_base + adjusted % unit.line_range;
      row();
      continue;
    }
    switch (opcode) {
      case 0: {  // extended
        std::uint64_t length = cursor.uleb();
        std::uint64_t next = cursor.position() + length;
        std::uint8_t sub = length > 0 ? cursor.u8() : 0;
        if (sub == 1) {  // end of sequence
          row();
          // The next sequence starts from the initial registers, not from where this one ended.
          address = 0, file = 1, line = 1;
        } else if (sub == 2) {
          address = cursor.sized(unit.address_size);
        }
        // Goes by the stated length, so extended opcodes not handled above are stepped over whole.
        cursor.seek(next);
        break;
      }
      case 1:
        row();
        break;
      case 2:
        address += cursor.uleb() * unit.min_instruction_length;
        break;
      case 3:
        line += cursor.sleb();
        break;
      case 4:
        file = cursor.uleb();
        break;
      case 8:
        // Advances the address as special opcode 255 would, without moving the line or emitting a
        // row.
        address += ((255 - unit.opcode_base) / unit.line_range) * unit.min_instruction_length;
        break;
      case 9:
        // This operand is a plain byte count, not scaled by the instruction length.
        address += cursor.u16();
        break;
      default:
        // The remaining standard opcodes do not affect the lookup; the header says how many
        // operands to skip for each.
        for (int i = 0; i < unit.standard_lengths[opcode]; ++i) cursor.uleb();
    }
  }
}

const char* bare_name(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

}  // namespace

bool find_routine_line(FileWindow& file, const DwarfSections& sections, std::uint64_t start,
                       std::uint64_t end, std::uint64_t target, SourceLine& result) {
  result = {};
  // An address outside the routine is an answer, not a failure: true, with in_routine left false.
  if (target < start || target >= end) return true;
  result.in_routine = true;

  Search search;
  search.start = start;
  search.end = end;
  search.target = target;
  const Section& lines = sections.debug_line;
  FileCursor cursor(file, lines.offset, lines.offset + lines.size);
  LineUnit found_unit;
  while (cursor.ok() && cursor.position() < cursor.end()) {
    std::uint64_t unit_offset = cursor.position();
    LineUnit unit;
    if (!read_unit_header(cursor, unit)) return false;
    bool was_started = search.started;
    scan_unit(cursor, unit_offset, unit, search);
    // File numbers mean something only within their own unit, so the header is kept from the unit
    // where the routine started.
    if (search.started && !was_started) found_unit = unit;
    cursor.seek(unit.end);
  }
  // Without a row exactly at the routine's start there is no file to report.
  if (!cursor.ok() || !search.started) return false;
  char path[128];
  if (!file_path(file, sections, found_unit, search.file, path, sizeof path)) return false;
  const char* name = bare_name(path);
  std::size_t length = std::strlen(name);
  if (length >= sizeof result.file) length = sizeof result.file - 1;
  std::memcpy(result.file, name, length);
  result.file[length] = '\0';
  result.line = static_cast<std::int32_t>(search.best_line);
  return true;
}

}  // namespace os::line_info
