// Slots for objects of one kind, in slabs allocated as they are needed, never per request, and
// given back to the system once a slab has stood empty for a while: an idle responder stays
// small, a busy one does not grow, and one after a burst shrinks again.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <new>

#include "platform/platform.h"

namespace fastcgi {

template <typename T, int slab_size, int slab_count>
class Slabs {
  static_assert(slab_size > 0 && slab_size <= 64, "a slab's free slots are the bits of a word");

 public:
  static constexpr int slots = slab_size * slab_count;
  static constexpr std::size_t slab_bytes = slab_size * sizeof(T);

  // A slot's new object; null when memory is short. The lowest free slot is taken, so the
  // objects gather in the first slabs and the last ones empty out.
  T* take(std::uint32_t& slot) {
    int slab = 0;
    int unallocated = -1;
    for (; slab < slab_count; ++slab) {
      if (slabs_[slab] != nullptr && free_[slab] != 0) break;
      if (slabs_[slab] == nullptr && unallocated < 0) unallocated = slab;
    }
    if (slab == slab_count) {
      if (unallocated < 0) return nullptr;
      slab = unallocated;
      // Whole pages from the system, zeroed, untouched until their slots are used: memory set
      // aside becomes resident only as far as it is used.
      slabs_[slab] = static_cast<T*>(os::allocate_pages(slab_bytes));
      if (slabs_[slab] == nullptr) return nullptr;
      free_[slab] = all_free;
      ++empty_slabs_;
    }
    if (free_[slab] == all_free) --empty_slabs_;
    const int index = std::countr_zero(free_[slab]);
    free_[slab] &= ~(std::uint64_t{1} << index);
    slot = static_cast<std::uint32_t>(slab * slab_size + index);
    return new (slabs_[slab] + index) T;
  }

  void give(std::uint32_t slot, std::int64_t now) {
    const std::uint32_t slab = slot / slab_size;
    free_[slab] |= std::uint64_t{1} << (slot % slab_size);
    if (free_[slab] == all_free) {
      empty_since_[slab] = now;
      ++empty_slabs_;
    }
  }

  // The taken slot's object, or null.
  T* find(std::uint32_t slot) const {
    if (slot >= static_cast<std::uint32_t>(slots)) return nullptr;
    const std::uint32_t slab = slot / slab_size, index = slot % slab_size;
    if (slabs_[slab] == nullptr || (free_[slab] >> index & 1) != 0) return nullptr;
    return slabs_[slab] + index;
  }

  int empty_slabs() const { return empty_slabs_; }

  // Gives back the slabs that have stood empty since `after` before now; the next time to look,
  // or -1 when no slab stands empty.
  std::int64_t release_empty(std::int64_t now, std::int64_t after) {
    if (empty_slabs_ == 0) return -1;
    std::int64_t next = -1;
    for (int slab = 0; slab < slab_count; ++slab) {
      if (slabs_[slab] == nullptr || free_[slab] != all_free) continue;
      const std::int64_t due = empty_since_[slab] + after;
      if (now >= due) {
        os::release_pages(slabs_[slab], slab_bytes);
        slabs_[slab] = nullptr;
        free_[slab] = 0;
        --empty_slabs_;
      } else if (next < 0 || due < next) {
        next = due;
      }
    }
    return next;
  }

 private:
  static constexpr std::uint64_t all_free =
      slab_size == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << slab_size) - 1;

  T* slabs_[slab_count] = {};
  std::uint64_t free_[slab_count] = {};  // the free slots of each slab, a bit a slot
  std::int64_t empty_since_[slab_count] = {};
  int empty_slabs_ = 0;
};

}  // namespace fastcgi
