// find_source_line from the executable's own PE file: the routine's extent from the COFF symbol
// table, its lines from the DWARF line table, read afresh at every lookup.
#include <cstdint>
#include <cstring>

#include "platform/line_info/dwarf_lines.h"
#include "platform/line_info/file_cursor.h"
#include "platform/win32/system.h"

namespace os {
namespace {

using line_info::FileCursor;
using line_info::FileWindow;
using line_info::Section;

// Maps a code address to a source line by reading the running executable from disk.
// find_source_line opens the file, read_image gathers the link-time base, the sections and the
// symbol table's place into an Image, routine_end scans the symbols for the routine's extent, and
// line_info::find_routine_line gets that extent with the DWARF sections. All of them read through
// one FileWindow over read_at, so the handle must stay open until the lookup ends. File addresses
// are link-time ones, so running addresses are shifted before they are compared.
long read_at(std::intptr_t file, std::uint64_t offset, void* out, std::size_t size) {
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD done = 0;
  // With an OVERLAPPED passed, a read that starts at or past the end fails with ERROR_HANDLE_EOF;
  // that counts as 0 bytes, other failures as -1.
  if (!::ReadFile(reinterpret_cast<HANDLE>(file), out, static_cast<DWORD>(size), &done, &at))
    return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
  return static_cast<long>(done);
}

// Closes the handle on each way out of find_source_line; copying is barred, as two owners would
// close it twice.
class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  ~FileHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

constexpr std::uint32_t max_sections = 96;
constexpr std::uint32_t symbol_size = 18;

struct Image {
  line_info::DwarfSections dwarf;
  std::uint64_t image_base = 0;  // the link-time base of the addresses in the file
  std::uint32_t section_count = 0;
  std::uint32_t section_address[max_sections] = {};  // relative to the image base
  std::uint32_t section_size[max_sections] = {};
  std::uint64_t symbols = 0;  // the COFF symbol table, and its strings after it
  std::uint32_t symbol_count = 0;
};

// False when the file is no PE image, has too many sections, cannot be read through, or lacks a
// line table or symbols; image may then be partly filled.
bool read_image(FileWindow& file, Image& image) {
  FileCursor cursor(file, 0, ~std::uint64_t{0});
  if (cursor.u16() != 0x5A4D) return false;  // "MZ"
  cursor.seek(0x3C);
  std::uint32_t pe = cursor.u32();
  cursor.seek(pe);
  if (cursor.u32() != 0x00004550) return false;  // "PE\0\0"
  cursor.u16();                                  // machine
  image.section_count = cursor.u16();
  cursor.u32();  // time stamp
  image.symbols = cursor.u32();
  image.symbol_count = cursor.u32();
  std::uint16_t optional_size = cursor.u16();
  cursor.u16();  // characteristics
  std::uint64_t optional = cursor.position();
  // PE32 keeps a 4-byte image base at byte 28, PE32+ an 8-byte one at byte 24.
  const std::uint16_t magic = cursor.u16();
  // The section count is checked before the loop below, which indexes the fixed arrays with no
  // test of its own.
  if ((magic != 0x10B && magic != 0x20B) || image.section_count > max_sections) return false;
  if (magic == 0x10B) {
    cursor.seek(optional + 28);
    image.image_base = cursor.u32();
  } else {
    cursor.seek(optional + 24);
    image.image_base = cursor.u64();
  }

  // The strings start right after the last symbol: 100 symbols at 4096 put them at 4096 + 100 * 18
  // = 5896.
  const std::uint64_t strings = image.symbols + std::uint64_t{image.symbol_count} * symbol_size;
  for (std::uint32_t i = 0; i < image.section_count && cursor.ok(); ++i) {
    cursor.seek(optional + optional_size + i * 40);
    char name[32] = {};
    cursor.bytes(name, 8);
    std::uint32_t virtual_size = cursor.u32();
    image.section_address[i] = cursor.u32();
    std::uint32_t raw_size = cursor.u32();
    std::uint32_t raw_offset = cursor.u32();
    image.section_size[i] = virtual_size;
    // "/4" means 4 bytes into the string table; a name such as .debug_line_str does not fit the
    // header's 8 bytes.
    if (name[0] == '/') {  // a long name, in the string table
      FileCursor text(file, strings, ~std::uint64_t{0});
      text.seek(strings + std::strtoul(name + 1, nullptr, 10));
      text.string(name, sizeof name);
    }
    Section* wanted = nullptr;
    if (std::strcmp(name, ".debug_line") == 0) wanted = &image.dwarf.debug_line;
    if (std::strcmp(name, ".debug_line_str") == 0) wanted = &image.dwarf.debug_line_str;
    if (std::strcmp(name, ".debug_str") == 0) wanted = &image.dwarf.debug_str;
    // The raw size is padded to the file's alignment: a virtual size of 0x1234 and a raw size of
    // 0x1400 give 0x1234, which leaves the padding out.
    if (wanted != nullptr)
      *wanted = {raw_offset, virtual_size < raw_size ? virtual_size : raw_size};
  }
  return cursor.ok() && image.dwarf.debug_line.found() && image.symbol_count > 0;
}

// The routine's end: where the next function of its section begins, or the section's end.
std::uint64_t routine_end(FileWindow& file, const Image& image, std::uint64_t start) {
  FileCursor cursor(file, image.symbols,
                    image.symbols + std::uint64_t{image.symbol_count} * symbol_size);
  std::uint64_t end = 0;
  bool found = false;
  int routine_section = -1;
  for (std::uint32_t i = 0; i < image.symbol_count && cursor.ok(); ++i) {
    cursor.skip(8);  // name
    std::uint32_t value = cursor.u32();
    auto section = static_cast<std::int16_t>(cursor.u16());
    std::uint16_t type = cursor.u16();
    cursor.u8();  // storage class
    std::uint8_t aux = cursor.u8();
    cursor.skip(aux * symbol_size);
    // Auxiliary records count as symbols: one at i = 5 with aux 1 also fills 6, so the loop goes
    // on at 7.
    i += aux;
    // Section numbers start at 1; 0 and negative ones mark undefined, absolute or debugging
    // symbols, which have no section address.
    if (section < 1 || static_cast<std::uint32_t>(section) > image.section_count ||
        (type & 0x30) != 0x20)  // functions only
      continue;
    std::uint64_t address = image.image_base + image.section_address[section - 1] + value;
    if (address == start) {
      found = true;
      routine_section = section;
    } else if (address > start && (end == 0 || address < end)) {
      end = address;
    }
  }
  if (!found) return 0;
  std::uint64_t section_end = image.image_base + image.section_address[routine_section - 1] +
                              image.section_size[routine_section - 1];
  // The nearest later function may lie in another section, so the routine's own section caps the
  // end.
  return end == 0 || end > section_end ? section_end : end;
}

}  // namespace

bool find_source_line(void (*routine)(), const void* address, SourceLine& result) {
  result = {};
  wchar_t path[MAX_PATH];
  DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;
  FileHandle exe(::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (exe.get() == INVALID_HANDLE_VALUE) return false;
  FileWindow file(reinterpret_cast<std::intptr_t>(exe.get()), read_at);
  Image image;
  if (!read_image(file, image)) return false;

  // The image may be loaded at another base than it was linked for.
  const auto loaded_base = reinterpret_cast<std::uintptr_t>(::GetModuleHandleW(nullptr));
  // Linked for 0x140000000 and loaded at 0x7FF600000000, the bias is 0x7FF4C0000000, and a routine
  // at 0x7FF600001500 becomes 0x140001500. A lower load base works too, as the unsigned arithmetic
  // wraps both ways.
  const std::uint64_t bias = loaded_base - image.image_base;
  std::uint64_t start = reinterpret_cast<std::uintptr_t>(routine) - bias;
  std::uint64_t end = routine_end(file, image, start);
  if (end == 0) return false;
  std::uint64_t target = reinterpret_cast<std::uintptr_t>(address) - bias;
  return line_info::find_routine_line(file, image.dwarf, start, end, target, result);
}

}  // namespace os
