#include "fastcgi/connection_table.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace fastcgi {

void ConnectionTable::set_capacity(int capacity) { capacity_ = std::clamp(capacity, 1, ceiling); }

Connection* ConnectionTable::slot_address(int slot) const {
  Connection* slab = slabs_[slot / slab_size];
  return slab != nullptr ? slab + slot % slab_size : nullptr;
}

Connection* ConnectionTable::open(os::Handle handle, std::int64_t now) {
  if (full()) return nullptr;
  int slot;
  if (free_count_ > 0) {
    slot = free_slots_[--free_count_];
  } else {
    slot = slots_used_;
    // calloc, not new: a short memory is a full table here, not the page's failure, and the
    // slab's pages stay untouched until their connections are used.
    Connection*& slab = slabs_[slot / slab_size];
    if (slab == nullptr &&
        (slab = static_cast<Connection*>(std::calloc(slab_size, sizeof(Connection)))) == nullptr)
      return nullptr;
    ++slots_used_;
  }
  Connection* connection = new (slot_address(slot)) Connection;
  connection->handle = handle;
  connection->slot = static_cast<std::uint32_t>(slot);
  ++count_;
  connection->last_active = now;
  link_newest(*connection);
  return connection;
}

void ConnectionTable::close(Connection& connection) {
  unlink(connection);
  connection.handle = -1;
  free_slots_[free_count_++] = static_cast<std::uint16_t>(connection.slot);
  --count_;
}

Connection* ConnectionTable::find(std::uint32_t slot) const {
  if (slot >= static_cast<std::uint32_t>(slots_used_)) return nullptr;
  Connection* connection = slot_address(static_cast<int>(slot));
  return connection->handle >= 0 ? connection : nullptr;
}

void ConnectionTable::touch(Connection& connection, std::int64_t now) {
  connection.last_active = now;
  unlink(connection);
  link_newest(connection);
}

Connection* ConnectionTable::least_recent_idle() const {
  for (Connection* connection = oldest_; connection != nullptr; connection = connection->newer)
    if (connection->idle()) return connection;
  return nullptr;
}

void ConnectionTable::unlink(Connection& connection) {
  (connection.older != nullptr ? connection.older->newer : oldest_) = connection.newer;
  (connection.newer != nullptr ? connection.newer->older : newest_) = connection.older;
  connection.older = connection.newer = nullptr;
}

void ConnectionTable::link_newest(Connection& connection) {
  connection.older = newest_;
  connection.newer = nullptr;
  (newest_ != nullptr ? newest_->newer : oldest_) = &connection;
  newest_ = &connection;
}

}  // namespace fastcgi
