// The responder's connections: slots taken from slabs that are allocated as clients come, never
// per request, and given back to the system once a slab has stood empty for a while, so an idle
// responder stays small, a busy one does not grow, and one after a burst shrinks again; and a
// queue for each state, in the order the connections entered it, which gives the next deadline
// (the head of each queue) and the connection that makes room (the head of the idle queue, else
// of the receiving one).
#pragma once

#include <cstdint>

#include "fastcgi/connection.h"

namespace fastcgi {

class ConnectionTable {
 public:
  // However many descriptors the process may have: memory must not follow a limit of millions.
  static constexpr int ceiling = 4096;
  static constexpr int slab_size = 64;
  // How long a slab stands empty before it goes back to the system.
  static constexpr std::int64_t release_after_ms = 30000;

  void set_capacity(int capacity);  // at most the ceiling, at least 1
  int capacity() const { return capacity_; }
  int count() const { return count_; }
  bool full() const { return count_ >= capacity_; }

  // A connection for the handle, idle; null when the table is full or memory is short.
  Connection* open(os::Handle handle, std::int64_t now);
  // Gives the slot back; the handle is the caller's to close.
  void close(Connection& connection, std::int64_t now);
  // The open connection in the slot, or null.
  Connection* find(std::uint32_t slot) const;

  // A connection's life: the one place its state changes, and with it its deadline (counted
  // from now) and its queue (it goes to the back). Entering the state it is in renews it.
  void enter(Connection& connection, ConnectionState state, std::int64_t now);
  // The connection longest in the state, or null.
  Connection* longest(ConnectionState state) const {
    return queues_[static_cast<int>(state)].first;
  }

  // Gives back the slabs that have stood empty long enough; the next time to look, or -1 when
  // no slab stands empty.
  std::int64_t release_empty_slabs(std::int64_t now);

 private:
  struct Queue {
    Connection* first = nullptr;
    Connection* last = nullptr;
  };
  static constexpr int slab_count = ceiling / slab_size;
  static constexpr std::uint64_t all_free = ~std::uint64_t{0};

  void unlink(Connection& connection);
  void link_last(Connection& connection);

  Connection* slabs_[slab_count] = {};
  // The free slots of each slab, a bit a slot: the lowest free slot is taken first, so the
  // connections gather in the first slabs and the last ones empty out.
  std::uint64_t free_[slab_count] = {};
  std::int64_t empty_since_[slab_count] = {};
  int empty_slabs_ = 0;
  int capacity_ = 1;
  int count_ = 0;
  Queue queues_[connection_state_count];
};

}  // namespace fastcgi
