// Bounds-checked reading of a region of a file through a small window, with no heap. A read
// outside the region or a failed read leaves the cursor failed for good, and every later read
// gives 0. The OS folder supplies the positioned read of its own file handles.
#pragma once

#include <cstddef>
#include <cstdint>

namespace os::line_info {

class FileWindow {
 public:
  // Reads up to `size` bytes at `offset`; the count read, 0 at the end, negative on failure.
  using ReadAt = long (*)(std::intptr_t file, std::uint64_t offset, void* out, std::size_t size);

  FileWindow(std::intptr_t file, ReadAt read_at) : file_(file), read_at_(read_at) {}
  bool read(std::uint64_t offset, void* out, std::size_t size);

 private:
  std::intptr_t file_;
  ReadAt read_at_;
  std::uint64_t start_ = 0;
  std::size_t length_ = 0;
  unsigned char data_[2048];
};

class FileCursor {
 public:
  FileCursor(FileWindow& file, std::uint64_t begin, std::uint64_t end)
      : file_(&file), position_(begin), end_(end) {}

  bool ok() const { return ok_; }
  std::uint64_t position() const { return position_; }
  std::uint64_t end() const { return end_; }
  void seek(std::uint64_t position);
  void skip(std::uint64_t count);

  void bytes(void* out, std::size_t size);
  std::uint8_t u8();
  std::uint16_t u16();
  std::uint32_t u32();
  std::uint64_t u64();
  std::uint64_t sized(std::size_t size);  // little-endian, 1 to 8 bytes
  std::uint64_t uleb();
  std::int64_t sleb();
  // A NUL-terminated string, cut to fit `out` (which is always terminated).
  void string(char* out, std::size_t capacity);

 private:
  FileWindow* file_;
  std::uint64_t position_;
  std::uint64_t end_;
  bool ok_ = true;
};

}  // namespace os::line_info
