// The responder's connections: slots taken from slabs (slabs.h), and a queue for each state, in
// the order the connections entered it, which gives the next deadline (the head of each queue)
// and the connection that makes room (the head of the idle queue, else of the receiving one).
// And their buffers: a connection being moved on uses the table's working buffers, and keeps
// buffers of its own only while something is left in them (a request cut by a read, an answer
// its client has not taken), so an idle or waiting connection costs its slot alone.
#pragma once

#include <cstdint>

#include "fastcgi/connection.h"
#include "fastcgi/slabs.h"

namespace fastcgi {

class ConnectionTable {
 public:
  // However many descriptors the process may have: memory must not follow a limit of millions.
  static constexpr int ceiling = 4096;
  static constexpr int slab_size = 64;
  // How long a slab stands empty before it goes back to the system.
  static constexpr std::int64_t release_after_ms = 30000;

  // At most the ceiling, at least 1; and how many connections may keep buffers of their own at
  // once (every connection, unless memory is short).
  void set_capacity(int capacity, int kept_buffers = ceiling);
  int capacity() const { return capacity_; }
  int count() const { return count_; }
  bool full() const { return count_ >= capacity_; }

  // A connection for the handle, idle; null when the table is full or memory is short.
  Connection* open(os::Handle handle, std::int64_t now);
  // Gives the slot back, and any buffers; the handle is the caller's to close.
  void close(Connection& connection, std::int64_t now);
  // The open connection in the slot, or null.
  Connection* find(std::uint32_t slot) const { return connections_.find(slot); }

  // A connection's life: the one place its state changes (end_step calls it), and with it its
  // deadline (counted from now) and its queue (it goes to the back). Entering the state it is in
  // renews it.
  void enter(Connection& connection, ConnectionState state, std::int64_t now);
  // The connection longest in the state, or null.
  Connection* longest(ConnectionState state) const {
    return queues_[static_cast<int>(state)].first;
  }

  // What ending a step did.
  enum class StepEnd : std::uint8_t {
    unchanged,   // the connection stays in its state, its bound running on
    entered,     // it entered the state it reached (another, or its own anew)
    no_buffers,  // something was left and no buffers could be had: it is to be closed
  };
  // The end of every step: the connection's buffers settled, and the connection in the state it
  // reached, entered anew when `renew`. A connection with nothing left in its buffers gives back
  // any it kept and uses the working ones again, which serve whichever connection is being moved
  // on; one with something left in the working buffers moves it to buffers of its own. Inline,
  // as every step ends here.
  StepEnd end_step(Connection& connection, ConnectionState reached, bool renew, std::int64_t now) {
    const bool working = connection.buffers == &working_;
    if (connection.has_input() || connection.has_output()) {
      if (working && !keep_buffers(connection)) return StepEnd::no_buffers;
    } else if (!working) {
      give_back_buffers(connection, now);
    }
    if (reached == connection.state && !renew) return StepEnd::unchanged;
    enter(connection, reached, now);
    return StepEnd::entered;
  }
  // Whether buffers of its own can be had now, for a connection that keeps none.
  bool buffers_free() const { return kept_ < kept_bound_; }
  // Whether what a step leaves on the connection can be kept: it keeps buffers, or can have some.
  bool can_keep(const Connection& connection) const {
    return connection.buffers != &working_ || buffers_free();
  }
  int kept_buffers() const { return kept_; }

  bool any_slab_empty() const {
    return connections_.empty_slabs() > 0 || buffers_.empty_slabs() > 0;
  }
  // Gives back the slabs that have stood empty long enough; the next time to look, or -1 when
  // no slab stands empty.
  std::int64_t release_empty_slabs(std::int64_t now);

 private:
  struct Queue {
    Connection* first = nullptr;
    Connection* last = nullptr;
  };

  void unlink(Connection& connection);
  void link_last(Connection& connection);
  bool keep_buffers(Connection& connection);
  void give_back_buffers(Connection& connection, std::int64_t now);

  Slabs<Connection, slab_size, ceiling / slab_size> connections_;
  int capacity_ = 1;
  int count_ = 0;
  Queue queues_[connection_state_count];
  // Eight pairs a slab: 64 KiB.
  Slabs<Buffers, 8, ceiling / 8> buffers_;
  int kept_ = 0;
  int kept_bound_ = ceiling;
  Buffers working_ = {};  // zero, so that the table is constant-initialised
};

}  // namespace fastcgi
