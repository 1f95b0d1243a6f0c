/*
 * Keeps open connections in slab slots, each linked into the queue of its current state, and lends
 * them buffers. A connection starts on the shared working buffers; keep_buffers copies its
 * leftovers into a pair of its own and give_back_buffers points it at the shared ones again. Since
 * link_last appends and `since` is set at the same moment, the head of a queue is the connection
 * that entered that state first.
 */
#include "fastcgi/connection_table.h"

#include <algorithm>
#include <cstring>

namespace fastcgi {

void ConnectionTable::set_capacity(int capacity, int kept_buffers) {
  capacity_ = std::clamp(capacity, 1, ceiling);
  kept_bound_ = std::clamp(kept_buffers, 1, ceiling);
}

Connection* ConnectionTable::open(os::Handle handle, std::int64_t now) {
  if (full()) return nullptr;
  std::uint32_t slot;
  // A short memory is a full table here, not the page's failure.
  Connection* connection = connections_.take(slot);
  if (connection == nullptr) return nullptr;
  connection->handle = handle;
  connection->slot = slot;
  connection->buffers = &working_;
  ++count_;
  connection->state = ConnectionState::idle;
  connection->since = now;
  link_last(*connection);
  return connection;
}

// The connection leaves its queue and gives back its own buffers while its slot is still held,
// because both steps read fields stored in that slot.
void ConnectionTable::close(Connection& connection, std::int64_t now) {
  unlink(connection);
  if (connection.buffers != &working_) give_back_buffers(connection, now);
  connections_.give(connection.slot, now);
  --count_;
}

void ConnectionTable::enter(Connection& connection, ConnectionState state, std::int64_t now) {
  // Must come before the state changes: unlink picks the queue by connection.state and would
  // otherwise alter the ends of the wrong one.
  unlink(connection);
  connection.state = state;
  connection.since = now;
  link_last(connection);
}

bool ConnectionTable::keep_buffers(Connection& connection) {
  Buffers* own = buffers_free() ? buffers_.take(connection.buffer_slot) : nullptr;
  if (own == nullptr) return false;
  ++kept_;
  // What is left stays at its offsets.
  std::memcpy(own->input + connection.input_start, working_.input + connection.input_start,
              std::size_t{connection.input_end} - connection.input_start);
  // Only the unsent range is copied, to the same offsets, so output_start and output_end stay
  // valid in the new buffers.
  std::memcpy(own->output + connection.output_start, working_.output + connection.output_start,
              std::size_t{connection.output_end} - connection.output_start);
  connection.buffers = own;
  return true;
}

void ConnectionTable::give_back_buffers(Connection& connection, std::int64_t now) {
  buffers_.give(connection.buffer_slot, now);
  --kept_;
  connection.buffers = &working_;
}

std::int64_t ConnectionTable::release_empty_slabs(std::int64_t now) {
  const std::int64_t connections = connections_.release_empty(now, release_after_ms);
  const std::int64_t buffers = buffers_.release_empty(now, release_after_ms);
  // A negative result means no slab stands empty there, so it must not win the minimum: -1 and
  // 5000 give 5000, while two negatives stay negative.
  return connections < 0 ? buffers : buffers < 0 ? connections : std::min(connections, buffers);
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
