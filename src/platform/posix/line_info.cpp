// find_source_line from the executable's own ELF symbol table (the routine's extent) and DWARF
// line table (its lines), read afresh from /proc/self/exe at every lookup.
#include <elf.h>
#include <fcntl.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/line_info/dwarf_lines.h"
#include "platform/line_info/file_cursor.h"
#include "platform/platform.h"

namespace os {
namespace {

using line_info::FileCursor;
using line_info::FileWindow;
using line_info::Section;

// The reader handed to FileWindow. A read interrupted by a signal is repeated; other errors come
// back as -1, and a short count, or 0 at the end of the file, is passed on as it is.
long read_at(std::intptr_t fd, std::uint64_t offset, void* out, std::size_t size) {
  ssize_t n;
  do {
    n = pread(static_cast<int>(fd), out, size, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  return static_cast<long>(n);
}

// Closes the file on every return path; copying is barred because two owners would close the same
// number twice. It may hold the -1 of a failed open.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

struct Sections {
  line_info::DwarfSections dwarf;
  Section symtab;
  // Run address less link address; it stays 0 when no loaded segment holds the program headers.
  std::uint64_t load_bias = 0;
};

bool read_sections(FileWindow& file, Sections& sections) {
  Elf64_Ehdr header;
  FileCursor cursor(file, 0, ~std::uint64_t{0});
  cursor.bytes(&header, sizeof header);
  // The read is checked before any field is used. The section loop steps by sizeof(Elf64_Shdr), so
  // e_shentsize must agree with it.
  if (!cursor.ok() || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr))
    return false;

  // A position-independent executable runs at an offset from its link addresses: where its
  // program headers were loaded (AT_PHDR) less their link address, which the segment that
  // holds them gives (a static PIE has no PT_PHDR entry).
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr program;
    cursor.seek(header.e_phoff + i * std::uint64_t{header.e_phentsize});
    cursor.bytes(&program, sizeof program);
    if (cursor.ok() && program.p_type == PT_LOAD && program.p_offset <= header.e_phoff &&
        header.e_phoff < program.p_offset + program.p_filesz) {
      // With e_phoff 0x40 in a segment of offset 0 and link address 0, headers found at
      // 0x555555554040 give a bias of 0x555555554000. A program linked at 0x400000 and loaded
      // there gives 0.
      sections.load_bias =
          getauxval(AT_PHDR) - (program.p_vaddr + header.e_phoff - program.p_offset);
      break;
    }
  }

  Elf64_Shdr names;
  cursor.seek(header.e_shoff + header.e_shstrndx * std::uint64_t{sizeof(Elf64_Shdr)});
  cursor.bytes(&names, sizeof names);
  for (unsigned i = 0; i < header.e_shnum && cursor.ok(); ++i) {
    Elf64_Shdr section;
    cursor.seek(header.e_shoff + i * std::uint64_t{sizeof(Elf64_Shdr)});
    cursor.bytes(&section, sizeof section);
    char name[32];
    FileCursor name_cursor(file, names.sh_offset + section.sh_name,
                           names.sh_offset + names.sh_size);
    name_cursor.string(name, sizeof name);
    Section* wanted = nullptr;
    if (std::strcmp(name, ".debug_line") == 0) wanted = &sections.dwarf.debug_line;
    if (std::strcmp(name, ".debug_line_str") == 0) wanted = &sections.dwarf.debug_line_str;
    if (std::strcmp(name, ".debug_str") == 0) wanted = &sections.dwarf.debug_str;
    if (std::strcmp(name, ".symtab") == 0) wanted = &sections.symtab;
    // A SHT_NOBITS section has no bytes in the file, so it counts as absent.
    if (wanted != nullptr && section.sh_type != SHT_NOBITS)
      *wanted = {section.sh_offset, section.sh_size};
  }
  // The two string sections may be missing, as not every line table refers to them.
  return cursor.ok() && sections.dwarf.debug_line.found() && sections.symtab.found();
}

// The routine's size from its function symbol, at its link address.
std::uint64_t routine_size(FileWindow& file, const Section& symtab, std::uint64_t start) {
  FileCursor cursor(file, symtab.offset, symtab.offset + symtab.size);
  // Stops before a partial entry at the end of the table.
  while (cursor.ok() && cursor.position() + sizeof(Elf64_Sym) <= cursor.end()) {
    Elf64_Sym symbol;
    cursor.bytes(&symbol, sizeof symbol);
    if (ELF64_ST_TYPE(symbol.st_info) == STT_FUNC && symbol.st_value == start)
      return symbol.st_size;
  }
  return 0;
}

}  // namespace

bool find_source_line(void (*routine)(), const void* address, SourceLine& result) {
  result = {};
  Descriptor exe(open("/proc/self/exe", O_RDONLY | O_CLOEXEC));
  if (exe.get() < 0) return false;
  FileWindow file(exe.get(), read_at);
  Sections sections;
  if (!read_sections(file, sections)) return false;

  // Link addresses: the program may run elsewhere.
  std::uint64_t start = reinterpret_cast<std::uint64_t>(routine) - sections.load_bias;
  // Symbols hold link addresses, so a routine running at 0x555555555140 with a bias of
  // 0x555555554000 is looked up as 0x1140.
  std::uint64_t size = routine_size(file, sections.symtab, start);
  // Zero means either no function symbol at this address or one without a size; neither gives an
  // extent to search.
  if (size == 0) return false;
  std::uint64_t target = reinterpret_cast<std::uint64_t>(address) - sections.load_bias;
  return line_info::find_routine_line(file, sections.dwarf, start, start + size, target, result);
}

}  // namespace os
