// One client connection of the responder: its state, the bytes it sent that are not handled yet,
// the request under way on it, and the answer bytes it has not taken yet. Each connection holds
// its own unhandled input and unsent output, so a client that stops reading holds only itself;
// a connection with nothing in them holds no buffers at all.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fastcgi/pair_reader.h"
#include "fastcgi/protocol.h"
#include "fastcgi/record_reader.h"
#include "platform/platform.h"

namespace fastcgi {

// What a connection waits for. Each state has a bound, counted from when it was entered, and a
// queue of its own in the table, in the order the connections entered it.
enum class ConnectionState : std::uint8_t {
  idle,       // nothing under way: the client's next request
  receiving,  // part of a request (or of any record) came: the rest of it
  sending,    // an answer waits for the client to take it; nothing more is read meanwhile
  closing,    // as sending, and the connection ends once the answer is taken
  held,       // as sending, the answer in the kernel's buffer, where no buffers can be had for
              // what a read may leave: nothing is read until the client takes it or some can
};
constexpr int connection_state_count = 5;

// The request under way on a connection: one at a time.
struct Request {
  bool active = false;
  std::uint16_t id = 0;
  bool keep_connection = true;
  bool head = false;          // its parameters name the method HEAD
  bool method_known = false;  // they named it: the rest of them is passed over unread
  PairReader params;
};

// Room for one read, and for the whole answer to one request: the page in records is under
// 1 KiB, with a failure report under 3 KiB. Left uninitialised: memory set aside for buffers is
// touched only as it is used.
struct Buffers {
  static constexpr std::size_t size = 4096;
  std::uint8_t input[size];
  std::uint8_t output[size];
};

struct Connection {
  os::Handle handle = -1;
  std::uint32_t slot = 0;
  os::Interest watched = os::Interest::input;

  // Set only by the table, as the connection enters a state.
  ConnectionState state = ConnectionState::idle;
  std::int64_t since = 0;         // when it entered the state (milliseconds)
  Connection* earlier = nullptr;  // its neighbours in the state's queue
  Connection* later = nullptr;

  RecordReader reader;
  Request request;
  PairReader values;  // the names of a values request, as they come
  std::uint8_t asked_values = 0;
  bool end_after_answer = false;  // the client asked for the connection to end after its answer
  bool output_lost = false;       // an answer did not fit: the connection ends after it
  // Taken, and nothing has come on it yet: its request is on its way (a web server connects,
  // then writes), not a pause between two, so a stop waits for it as for a half-sent one.
  bool fresh = true;

  // The table's working buffers, which serve whichever connection is being moved on, or while
  // something is left in them between steps, buffers of its own. The offsets are into them.
  Buffers* buffers = nullptr;
  std::uint32_t buffer_slot = 0;  // of buffers of its own
  std::uint16_t input_start = 0;
  std::uint16_t input_end = 0;
  std::uint16_t output_start = 0;
  std::uint16_t output_end = 0;

  bool has_input() const { return input_start < input_end; }
  bool has_output() const { return output_start < output_end; }
  // Nothing under way: no request, no part of a record, nothing to handle or to send.
  bool nothing_under_way() const {
    return !request.active && reader.at_record_start() && !has_input() && !has_output();
  }

  // Appends one record to the output, sending what is there first when it does not fit, but
  // never waiting; a record that still does not fit is lost with the connection (output_lost).
  void add_record(RecordType type, std::uint16_t id, const void* content, std::size_t length);
  // Sends what the connection takes now: the bytes sent, -1 when the connection failed.
  long send_output();
};

}  // namespace fastcgi
