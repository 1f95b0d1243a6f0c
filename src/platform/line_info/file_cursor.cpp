/*
 * Serves small sequential reads from a buffered window of the file and builds the DWARF number and
 * string encodings on top. The decoders all go through bytes(), which checks the bounds and
 * records failure, so callers can read several values and test ok() once.
 */
#include "platform/line_info/file_cursor.h"

#include <cstring>

namespace os::line_info {

bool FileWindow::read(std::uint64_t offset, void* out, std::size_t size) {
  auto* destination = static_cast<unsigned char*>(out);
  while (size > 0) {
    // A miss refills from the wanted offset, and a short refill just loops again. Eight bytes at
    // 2044 with 0 to 2047 buffered take four, refill at 2048 and take four more.
    if (offset < start_ || offset >= start_ + length_) {
      long n = read_at_(file_, offset, data_, sizeof data_);
      if (n <= 0) return false;
      start_ = offset;
      length_ = static_cast<std::size_t>(n);
    }
    std::size_t available = static_cast<std::size_t>(start_ + length_ - offset);
    std::size_t take = size < available ? size : available;
    std::memcpy(destination, data_ + (offset - start_), take);
    destination += take;
    offset += take;
    size -= take;
  }
  return true;
}

void FileCursor::seek(std::uint64_t position) {
  // The end itself is allowed: it means nothing is left.
  if (position > end_)
    ok_ = false;
  else
    position_ = position;
}

void FileCursor::skip(std::uint64_t count) {
  if (count > end_ - position_)
    ok_ = false;
  else
    position_ += count;
}

void FileCursor::bytes(void* out, std::size_t size) {
  if (!ok_ || size > end_ - position_ || !file_->read(position_, out, size)) {
    ok_ = false;
    std::memset(out, 0, size);
    return;
  }
  position_ += size;
}

std::uint64_t FileCursor::sized(std::size_t size) {
  unsigned char data[8] = {};
  if (size > sizeof data) {
    ok_ = false;
    return 0;
  }
  bytes(data, size);
  std::uint64_t value = 0;
  // Starts from the last byte: 34 12 gives 0x12, then 0x1234.
  for (std::size_t i = size; i > 0; --i) value = value << 8 | data[i - 1];
  return value;
}

std::uint8_t FileCursor::u8() { return static_cast<std::uint8_t>(sized(1)); }
std::uint16_t FileCursor::u16() { return static_cast<std::uint16_t>(sized(2)); }
std::uint32_t FileCursor::u32() { return static_cast<std::uint32_t>(sized(4)); }
std::uint64_t FileCursor::u64() { return sized(8); }

std::uint64_t FileCursor::uleb() {
  std::uint64_t value = 0;
  for (unsigned shift = 0; ok_; shift += 7) {
    std::uint8_t byte = u8();
    // Seven bits a byte, lowest first: 80 01 gives 128. Bits past 64 are dropped, since shifting
    // that far is undefined.
    if (shift < 64) value |= std::uint64_t{byte & 0x7Fu} << shift;
    if ((byte & 0x80) == 0) break;
  }
  return value;
}

std::int64_t FileCursor::sleb() {
  std::uint64_t value = 0;
  unsigned shift = 0;
  std::uint8_t byte = 0x80;
  while (ok_ && (byte & 0x80) != 0) {
    byte = u8();
    if (shift < 64) value |= std::uint64_t{byte & 0x7Fu} << shift;
    shift += 7;
  }
  // Bit 0x40 of the last byte is the sign, so 7F becomes -1.
  if (shift < 64 && (byte & 0x40) != 0) value |= ~std::uint64_t{0} << shift;
  return static_cast<std::int64_t>(value);
}

void FileCursor::string(char* out, std::size_t capacity) {
  std::size_t length = 0;
  for (;;) {
    char c = static_cast<char>(u8());
    if (!ok_ || c == '\0') break;
    // Excess characters are still consumed, leaving the cursor after the NUL.
    if (length + 1 < capacity) out[length++] = c;
  }
  if (capacity > 0) out[length] = '\0';
}

}  // namespace os::line_info
