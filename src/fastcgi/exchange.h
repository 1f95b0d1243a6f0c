// What a connection and its client exchange: the records the client sends, dispatched to the
// request under way or answered at once, and the answers sent back, without ever waiting for the
// client. Each step ends with the connection in the state it has then reached.
#pragma once

#include <cstdint>

#include "fastcgi/connection.h"
#include "fastcgi/connection_table.h"

namespace fastcgi {

// What a connection's exchange needs of the responder.
struct Service {
  void (*page_routine)() = nullptr;
  bool stopping = false;         // an idle connection is closed rather than kept
  bool stop_grace_over = false;  // stopping, no request begins: a connection ends between two
};

// What moving a connection on did.
enum class Advanced : std::uint8_t {
  unchanged,  // nothing came and nothing went that changes its state or its bound
  moved_on,   // it entered a state: another one, or its own anew (a client took some answer)
  close,      // it is done, failed, or is to end now: the caller closes it
};

// Moves the connection on as far as it can without waiting, with one read at most (a stopping
// connection that is idle after it gets one more look, so that nothing already sent is lost
// with it): sends what it owes, handles what came, answers a whole request.
Advanced advance(Connection& connection, ConnectionTable& table, const Service& service,
                 std::int64_t now);

}  // namespace fastcgi
