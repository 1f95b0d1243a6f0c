#include "fastcgi/responder.h"

#include <algorithm>
#include <cstdint>

#include "fastcgi/connection_table.h"
#include "fastcgi/exchange.h"
#include "platform/platform.h"
#include "runtime/process_exit.h"

namespace fastcgi {
namespace {

// The bounds, each counted from when a connection entered its state. Idle: longer than the
// web servers keep an idle upstream connection (nginx: 60 s), so that the web server closes it
// first and never sends a request on a connection the responder is closing.
constexpr std::int64_t idle_timeout_ms = 75000;
// Sending one whole request, or leaving an answer unread: as web servers' own upstream
// timeouts are.
constexpr std::int64_t client_timeout_ms = 30000;
// After a stop signal: its grace, how long requests may still begin and a request already
// begun may take to arrive whole; and how long the stop waits in all, for answers to be taken.
constexpr std::int64_t stop_grace_ms = 5000;
constexpr std::int64_t stop_timeout_ms = 30000;
// Out of descriptors with no connection of its own to close: when to try accepting again.
constexpr std::int64_t accept_retry_ms = 1000;
// Connections taken in one turn, so that open connections get theirs in a flood.
constexpr int accepts_per_turn = 64;
// Connections looked at in one turn to make room in a full table.
constexpr int room_tries = 8;
constexpr std::uint32_t listener_token = 0xFFFFFFFF;
// One connection in sixteen may keep buffers of its own; the others wait for them.
constexpr int kept_buffers_share = 16;
// What a memory limit leaves aside for the rest: the page, a failure's report, the locale
// service, the event queue.
constexpr std::int64_t memory_reserve = 512 << 10;
// The room is judged again after this many connections are taken: few enough that what the
// processes of a group take between two judgements stays within the reserve.
constexpr int judge_every = 8;

struct Loop {
  Service service;
  os::Handle listener = -1;
  bool listening = false;
  std::int64_t accept_retry_at = -1;  // when accepting stopped for want of descriptors
  std::int64_t stop_at = -1;          // when the stop signal came
  bool listener_lost = false;         // then the stop ends the process with 217
  std::int64_t release_at = -1;       // when to look for slabs to give back
  int judge_at = 0;                   // the count of connections at which to judge the room
  ConnectionTable table;
};
constinit Loop responder;  // constant-initialised: nothing runs before program entry

// When the connection is past its bound in the state it is in.
std::int64_t deadline(const Connection& connection) {
  const bool idle = connection.state == ConnectionState::idle;
  std::int64_t at = connection.since + (idle ? idle_timeout_ms : client_timeout_ms);
  // Stopping, a request on its way (half sent, or not begun on a connection just taken) holds
  // the stop only for its grace.
  if (responder.service.stopping &&
      (connection.state == ConnectionState::receiving || (idle && connection.fresh)))
    at = std::min(at, responder.stop_at + stop_grace_ms);
  return at;
}

void pause_accepting() {
  if (!responder.listening) return;
  os::unwatch(responder.listener);
  responder.listening = false;
}

void resume_accepting() {
  if (responder.listening || responder.service.stopping) return;
  responder.listening = os::watch(responder.listener, listener_token, os::Interest::accept);
  responder.accept_retry_at = -1;
}

void close(Connection& connection, std::int64_t now) {
  os::close_connection(connection.handle);
  responder.table.close(connection, now);
  resume_accepting();  // a slot and a descriptor are free again
}

// Moves a connection on, closing it when it is done.
void advance_or_close(Connection& connection, std::int64_t now) {
  if (advance(connection, responder.table, responder.service, now) == Advanced::close)
    close(connection, now);
}

// Every close the responder chooses (a bound, room, a stop) goes through here: the connection
// is read first, and what came is handled, so that no request that arrived is dropped with it.
// It is closed unless that moved it on.
void close_unless_moved(Connection& connection, std::int64_t now) {
  if (advance(connection, responder.table, responder.service, now) != Advanced::moved_on)
    close(connection, now);
}

// Every connection moved on once: by slot, since advancing moves them between the queues.
void advance_all(std::int64_t now) {
  for (std::uint32_t slot = 0; slot < ConnectionTable::ceiling; ++slot)
    if (Connection* connection = responder.table.find(slot)) advance_or_close(*connection, now);
}

// Stop accepting; answer what was received, closing each connection once it is idle.
void begin_stop(std::int64_t now) {
  pause_accepting();
  responder.service.stopping = true;
  responder.stop_at = now;
  advance_all(now);
}

// Nothing more will come from the listener: what was received is answered, and the process
// manager starts a responder anew.
void lose_listener(std::int64_t now) {
  responder.listener_lost = true;
  begin_stop(now);
}

// Judges the table's room: the descriptors the process may have, and its share of the memory
// its group may still take. A connection takes its slot and the kernel's structures for its
// socket at once; as its client makes it grow, what its kernel buffers hold (answers it never
// reads) and its share of kept buffers. The processes of the group share the room left evenly:
// each claims its share for connections at their whole cost, besides what those it holds take
// already, so that together they never pass the limit, however their connections grow. Judged
// again as the table grows and whenever it is full, so that other processes in the group and a
// limit changed while it runs are seen before the kernel would kill; a table found past its
// room closes idle connections down to it.
void judge_room(std::int64_t now) {
  ConnectionTable& table = responder.table;
  int capacity = std::min(os::connection_limit(), ConnectionTable::ceiling);
  int kept_buffers = ConnectionTable::ceiling;
  const os::MemoryRoom memory = os::memory_room();
  if (memory.available >= 0) {
    const os::ConnectionMemory kernel = os::connection_memory();
    const std::int64_t taken = sizeof(Connection) + kernel.base;
    const std::int64_t cost = taken + kernel.buffers + sizeof(Buffers) / kept_buffers_share;
    const std::int64_t share =
        std::max<std::int64_t>(memory.available - memory_reserve, 0) / memory.processes;
    capacity = static_cast<int>(
        std::clamp<std::int64_t>((share + table.count() * taken) / cost, 0, capacity));
    kept_buffers = capacity / kept_buffers_share;
  }
  table.set_capacity(capacity, kept_buffers);
  responder.judge_at = table.count() + judge_every;
  for (int excess = table.count() - table.capacity(); excess > 0; --excess) {
    Connection* idle = table.longest(ConnectionState::idle);
    if (idle == nullptr) break;
    close_unless_moved(*idle, now);
  }
}

// Room in a full table: the connection idle longest makes it, else (a crowd of requests that
// never end) the one that has waited longest for the rest of its request. False when none can.
bool make_room(std::int64_t now) {
  ConnectionTable& table = responder.table;
  for (ConnectionState state : {ConnectionState::idle, ConnectionState::receiving})
    for (int i = 0; i < room_tries && table.full(); ++i) {
      Connection* longest = table.longest(state);
      if (longest == nullptr) break;
      close_unless_moved(*longest, now);
    }
  return !table.full();
}

// New connections, as many as there is room for. Out of descriptors, an idle connection makes
// room; with none, accepting waits for a connection to close (or, holding none, for a while).
void accept_connections(std::int64_t now) {
  ConnectionTable& table = responder.table;
  for (int i = 0; i < accepts_per_turn; ++i) {
    if (table.full() || table.count() >= responder.judge_at) judge_room(now);
    if (table.full()) {
      // Room only for a client that is there: a close costs its own client a new connection.
      if (!os::connection_waiting(responder.listener)) return;
      if (!make_room(now)) return pause_accepting();
    }
    const os::Handle handle = os::accept_connection(responder.listener);
    if (handle == os::no_connection) return;
    if (handle == os::listener_failed) return lose_listener(now);
    if (handle == os::out_of_handles) {
      if (Connection* idle = table.longest(ConnectionState::idle)) {
        close_unless_moved(*idle, now);
        continue;
      }
      pause_accepting();
      if (table.count() == 0) responder.accept_retry_at = now + accept_retry_ms;
      return;
    }
    Connection* connection = table.open(handle, now);
    if (connection == nullptr || !os::watch(handle, connection->slot, connection->watched)) {
      if (connection != nullptr) table.close(*connection, now);
      os::close_connection(handle);
      return;
    }
    // Its request is usually there already: read now, so that it is not taken for idle.
    advance_or_close(*connection, now);
  }
}

// Connections held back while no buffers could be had: moved on, longest held first, as long as
// some can be had now (a connection that took them, or gave them back, freed some).
void resume_held(std::int64_t now) {
  ConnectionTable& table = responder.table;
  while (table.buffers_free())
    if (Connection* held = table.longest(ConnectionState::held))
      advance_or_close(*held, now);
    else
      break;
}

// Closes the connections past their bound, each read first; once the stop's time is up, all.
void close_expired(std::int64_t now) {
  Service& service = responder.service;
  const bool stop_over = service.stopping && now >= responder.stop_at + stop_timeout_ms;
  if (service.stopping && !service.stop_grace_over && now >= responder.stop_at + stop_grace_ms) {
    service.stop_grace_over = true;
    // Those between two requests end now; the others as soon as they get there.
    advance_all(now);
  }
  for (int state = 0; state < connection_state_count; ++state) {
    while (Connection* longest = responder.table.longest(static_cast<ConnectionState>(state))) {
      if (stop_over) {
        close(*longest, now);
      } else if (deadline(*longest) <= now) {
        close_unless_moved(*longest, now);
      } else {
        break;
      }
    }
  }
}

// How long the next wait may last: until the first connection's bound, the end of a stop, the
// next try at accepting or the next look for slabs to give back; -1 for no bound.
int wait_bound(std::int64_t now) {
  std::int64_t until = -1;
  auto no_later_than = [&](std::int64_t at) {
    if (at >= 0) until = until < 0 ? at : std::min(until, at);
  };
  for (int state = 0; state < connection_state_count; ++state)
    if (Connection* longest = responder.table.longest(static_cast<ConnectionState>(state)))
      no_later_than(deadline(*longest));
  if (responder.service.stopping)
    no_later_than(responder.stop_at +
                  (responder.service.stop_grace_over ? stop_timeout_ms : stop_grace_ms));
  no_later_than(responder.accept_retry_at);
  no_later_than(responder.release_at);
  return until < 0 ? -1 : static_cast<int>(std::max<std::int64_t>(until - now, 0));
}

}  // namespace
}  // namespace fastcgi

void serve_fastcgi(void (*page_routine)()) {
  using namespace fastcgi;
  responder.service.page_routine = page_routine;
  responder.listener = os::GetStdHandle(os::STD_INPUT_HANDLE);
  // A listener that cannot be waited for: its process manager starts anew.
  if (!os::start_serving(responder.listener, Buffers::size)) end_process(217);
  judge_room(os::monotonic_milliseconds());  // once it is known what a connection costs
  // It lives long: the system's zone may change meanwhile.
  os::watch_time_zone();
  resume_accepting();
  if (!responder.listening) end_process(217);
  for (;;) {
    std::int64_t now = os::monotonic_milliseconds();
    if (!responder.service.stopping && os::stop_requested()) begin_stop(now);
    close_expired(now);
    if (responder.service.stopping && responder.table.count() == 0) {
      if (responder.listener_lost) end_process(217);
      return;
    }
    if (responder.accept_retry_at >= 0 && now >= responder.accept_retry_at) resume_accepting();
    // A slab emptied by a close, or by buffers given back: looked at once it may have stood
    // empty long enough.
    if (responder.release_at < 0 && responder.table.any_slab_empty())
      responder.release_at = now + ConnectionTable::release_after_ms;
    if (responder.release_at >= 0 && now >= responder.release_at)
      responder.release_at = responder.table.release_empty_slabs(now);
    os::Event events[64];
    const int ready = os::wait_for_events(events, 64, wait_bound(now));
    if (ready < 0) end_process(217);
    now = os::monotonic_milliseconds();
    // The listener last, so that no slot closed in this turn is taken again before its own
    // events of this turn are passed over.
    bool accept = false, listener_hung_up = false;
    for (int i = 0; i < ready; ++i) {
      if (events[i].token == listener_token) {
        accept = true;
        listener_hung_up = events[i].hung_up;
      } else if (Connection* connection = responder.table.find(events[i].token)) {
        advance_or_close(*connection, now);
      }
    }
    resume_held(now);
    if (accept && responder.listening) {
      accept_connections(now);
      // Shut down, it stays ready and gives nothing: waiting on it again would spin.
      if (listener_hung_up && !responder.service.stopping) lose_listener(now);
    }
  }
}
