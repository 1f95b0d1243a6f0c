// The responder's connections: slots taken from slabs that are allocated as clients come and
// kept, never per request, so an idle responder stays small and a busy one does not grow; and
// one list in the order the connections last moved on, which gives both the next deadline (every
// connection has the same bound) and the least recently used idle connection.
#pragma once

#include <cstdint>

#include "fastcgi/connection.h"

namespace fastcgi {

class ConnectionTable {
 public:
  // However many descriptors the process may have: memory must not follow a limit of millions.
  static constexpr int ceiling = 4096;
  static constexpr int slab_size = 64;

  void set_capacity(int capacity);  // at most the ceiling, at least 1
  int capacity() const { return capacity_; }
  int count() const { return count_; }
  bool full() const { return count_ >= capacity_; }

  // A connection for the handle, the newest; null when the table is full or memory is short.
  Connection* open(os::Handle handle, std::int64_t now);
  // Gives the slot back; the handle is the caller's to close.
  void close(Connection& connection);
  // The open connection in the slot, or null.
  Connection* find(std::uint32_t slot) const;
  // The connection moved on now: it becomes the newest.
  void touch(Connection& connection, std::int64_t now);

  Connection* oldest() const { return oldest_; }
  Connection* least_recent_idle() const;

 private:
  void unlink(Connection& connection);
  void link_newest(Connection& connection);
  Connection* slot_address(int slot) const;

  Connection* slabs_[ceiling / slab_size] = {};
  std::uint16_t free_slots_[ceiling] = {};  // freed slots, the latest first, so reuse stays warm
  int free_count_ = 0;
  int slots_used_ = 0;  // slots [0, slots_used_) have been handed out at least once
  int capacity_ = 1;
  int count_ = 0;
  Connection* oldest_ = nullptr;
  Connection* newest_ = nullptr;
};

}  // namespace fastcgi
