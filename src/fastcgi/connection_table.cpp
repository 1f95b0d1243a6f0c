#include "fastcgi/connection_table.h"

#include <algorithm>
#include <bit>
#include <new>

namespace fastcgi {

void ConnectionTable::set_capacity(int capacity) { capacity_ = std::clamp(capacity, 1, ceiling); }

Connection* ConnectionTable::open(os::Handle handle, std::int64_t now) {
  if (full()) return nullptr;
  // The first slab with a free slot, else the first one not allocated.
  int slab = 0;
  int unallocated = -1;
  for (; slab < slab_count; ++slab) {
    if (slabs_[slab] != nullptr && free_[slab] != 0) break;
    if (slabs_[slab] == nullptr && unallocated < 0) unallocated = slab;
  }
  if (slab == slab_count) {
    if (unallocated < 0) return nullptr;
    slab = unallocated;
    // Whole pages from the system, zeroed: a short memory is a full table here, not the page's
    // failure, and the slab's pages stay untouched until their connections are used.
    slabs_[slab] = static_cast<Connection*>(os::allocate_pages(slab_size * sizeof(Connection)));
    if (slabs_[slab] == nullptr) return nullptr;
    free_[slab] = all_free;
    ++empty_slabs_;
  }
  if (free_[slab] == all_free) --empty_slabs_;
  const int index = std::countr_zero(free_[slab]);
  free_[slab] &= ~(std::uint64_t{1} << index);
  Connection* connection = new (slabs_[slab] + index) Connection;
  connection->handle = handle;
  connection->slot = static_cast<std::uint32_t>(slab * slab_size + index);
  ++count_;
  connection->state = ConnectionState::idle;
  connection->since = now;
  link_last(*connection);
  return connection;
}

void ConnectionTable::close(Connection& connection, std::int64_t now) {
  unlink(connection);
  const int slab = static_cast<int>(connection.slot) / slab_size;
  free_[slab] |= std::uint64_t{1} << (connection.slot % slab_size);
  if (free_[slab] == all_free) {
    empty_since_[slab] = now;
    ++empty_slabs_;
  }
  --count_;
}

Connection* ConnectionTable::find(std::uint32_t slot) const {
  if (slot >= static_cast<std::uint32_t>(ceiling)) return nullptr;
  const std::uint32_t slab = slot / slab_size, index = slot % slab_size;
  if (slabs_[slab] == nullptr || (free_[slab] >> index & 1) != 0) return nullptr;
  return slabs_[slab] + index;
}

void ConnectionTable::enter(Connection& connection, ConnectionState state, std::int64_t now) {
  unlink(connection);
  connection.state = state;
  connection.since = now;
  link_last(connection);
}

std::int64_t ConnectionTable::release_empty_slabs(std::int64_t now) {
  if (empty_slabs_ == 0) return -1;
  std::int64_t next = -1;
  for (int slab = 0; slab < slab_count; ++slab) {
    if (slabs_[slab] == nullptr || free_[slab] != all_free) continue;
    const std::int64_t due = empty_since_[slab] + release_after_ms;
    if (now >= due) {
      os::release_pages(slabs_[slab], slab_size * sizeof(Connection));
      slabs_[slab] = nullptr;
      free_[slab] = 0;
      --empty_slabs_;
    } else if (next < 0 || due < next) {
      next = due;
    }
  }
  return next;
}

void ConnectionTable::unlink(Connection& connection) {
  Queue& queue = queues_[static_cast<int>(connection.state)];
  (connection.earlier != nullptr ? connection.earlier->later : queue.first) = connection.later;
  (connection.later != nullptr ? connection.later->earlier : queue.last) = connection.earlier;
  connection.earlier = connection.later = nullptr;
}

void ConnectionTable::link_last(Connection& connection) {
  Queue& queue = queues_[static_cast<int>(connection.state)];
  connection.earlier = queue.last;
  connection.later = nullptr;
  (queue.last != nullptr ? queue.last->later : queue.first) = &connection;
  queue.last = &connection;
}

}  // namespace fastcgi
