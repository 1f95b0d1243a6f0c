// A responder's connection over a real socket pair, the test its client: the records it sends
// are dispatched, requests answered, and the connection reaches the state the exchange is in.
#include "fastcgi/exchange.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "fastcgi_records.h"
#include "runtime/cgi_request.h"
#include "runtime/text_stream.h"

namespace {

using fastcgi::ConnectionState;

// The page in short: what the request asked for.
void short_page() {
  write_text(0, standard_output, head_request ? "head" : "page");
  end_line(standard_output);
}

std::string begin(std::uint16_t id, bool keep_connection = true) {
  return fastcgi_begin(id, keep_connection);
}
std::string params(std::uint16_t id, const std::string& pairs) {
  return fastcgi_record(4, id, pairs);
}
std::string body_end(std::uint16_t id) { return fastcgi_record(5, id, ""); }
std::string values(const std::string& pairs) { return fastcgi_record(9, 0, pairs); }

class Exchange : public testing::Test {
 protected:
  void SetUp() override {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends), 0);
    client_ = ends[0];
    table_.set_capacity(48);
    connection_ = table_.open(ends[1], 0);
    ASSERT_NE(connection_, nullptr);
  }
  void TearDown() override {
    if (connection_ != nullptr) close_connection();
    close(client_);
    table_.release_empty_slabs(1LL << 60);
  }

  // The client sends the bytes; the connection is moved on once. What that did.
  fastcgi::Advanced send_and_step(const std::string& bytes) {
    EXPECT_EQ(send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
    return fastcgi::advance(*connection_, table_, service_, ++now_);
  }
  // False: it is to be closed.
  bool send_and_advance(const std::string& bytes) {
    return send_and_step(bytes) != fastcgi::Advanced::close;
  }
  // What the connection sent the client so far.
  std::string received() {
    std::string bytes;
    char chunk[4096];
    for (ssize_t n; (n = read(client_, chunk, sizeof chunk)) > 0;) bytes.append(chunk, n);
    return bytes;
  }
  void close_connection() {
    close(static_cast<int>(connection_->handle));
    table_.close(*connection_, now_);
    connection_ = nullptr;
  }

  fastcgi::ConnectionTable table_;
  fastcgi::Service service_ = {short_page, false};
  fastcgi::Connection* connection_ = nullptr;
  std::int64_t now_ = 0;
  int client_ = -1;
};

// The answer to a whole request: the page's output, its end, and the request's end.
std::string answer(std::uint16_t id, const std::string& output) {
  return fastcgi_record(6, id, output + "\r\n") + fastcgi_record(6, id, "") +
         fastcgi_record(3, id, std::string(8, '\0'));
}

TEST_F(Exchange, ARequestTakesTheConnectionThroughItsStates) {
  EXPECT_EQ(connection_->state, ConnectionState::idle);
  ASSERT_TRUE(send_and_advance(begin(1) + params(1, fastcgi_pair("REQUEST_METHOD", "GET"))));
  EXPECT_EQ(connection_->state, ConnectionState::receiving);
  const std::int64_t begun = connection_->since;
  // The rest of the request, however slowly it comes, keeps the bound of its first byte.
  ASSERT_TRUE(send_and_advance(params(1, "")));
  EXPECT_EQ(connection_->state, ConnectionState::receiving);
  EXPECT_EQ(connection_->since, begun);
  ASSERT_TRUE(send_and_advance(body_end(1)));
  EXPECT_EQ(received(), answer(1, "page"));
  EXPECT_EQ(connection_->state, ConnectionState::idle);
  EXPECT_EQ(table_.longest(ConnectionState::idle), connection_);
  // Without the keep flag, the connection ends once its answer is taken.
  EXPECT_FALSE(send_and_advance(begin(2, false) + params(2, "") + body_end(2)));
  EXPECT_EQ(received(), answer(2, "page"));
}

TEST_F(Exchange, ASecondBeginningOfTheRequestKeepsWhatItWasTold) {
  ASSERT_TRUE(send_and_advance(begin(1) + params(1, fastcgi_pair("REQUEST_METHOD", "HEAD")) +
                               begin(1) + params(1, "") + body_end(1)));
  EXPECT_EQ(received(), answer(1, "head"));
  // Another request's beginning meanwhile is refused under its own number.
  ASSERT_TRUE(send_and_advance(begin(2) + begin(3) + params(2, "") + body_end(2)));
  EXPECT_EQ(received(),
            fastcgi_record(3, 3, std::string("\0\0\0\0\1\0\0\0", 8)) + answer(2, "page"));
}

TEST_F(Exchange, ValuesAreAnsweredForTheNamesAskedInAnySplit) {
  const std::string asking =
      values(fastcgi_pair("FCGI_MAX_CONNS", "") + fastcgi_pair(std::string(300, 'n'), "value") +
             fastcgi_pair("FCGI_MPXS_CONNS", ""));
  const std::string expected = fastcgi_record(
      10, 0, fastcgi_pair("FCGI_MAX_CONNS", "48") + fastcgi_pair("FCGI_MPXS_CONNS", "0"));
  for (std::size_t cut = 1; cut < asking.size(); ++cut) {
    SCOPED_TRACE(cut);
    ASSERT_TRUE(send_and_advance(asking.substr(0, cut)));
    ASSERT_TRUE(send_and_advance(asking.substr(cut)));
    EXPECT_EQ(received(), expected);
    EXPECT_EQ(connection_->state, ConnectionState::idle);
  }
}

TEST_F(Exchange, RecordsThatCloseTheConnection) {
  const std::string four_byte_length = fastcgi_length(256) + fastcgi_length(0) + "FCGI";
  for (const std::string& bytes :
       {values(std::string(300, 'x')),                           // pairs past its end
        values(fastcgi_pair("FCGI_MAX_REQS", "").substr(0, 5)),  // a pair cut short
        values(four_byte_length),                                // a length past it
        fastcgi_record(4, 1, "", 0, 2)}) {                       // another version
    SCOPED_TRACE(testing::PrintToString(bytes));
    EXPECT_FALSE(send_and_advance(bytes));
    close_connection();
    TearDown();
    SetUp();
  }
}

// A page far longer than the connection's buffer and its socket's together.
void long_page() {
  for (int i = 0; i < 2000; ++i) {
    write_text(0, standard_output, std::string(100, 'x'));
    end_line(standard_output);
  }
}

TEST_F(Exchange, AnAnswerThatDoesNotFitIsDroppedWithItsConnectionWithoutWaiting) {
  // The client reads nothing meanwhile: what its socket and the connection's buffer hold is
  // kept, the rest is lost, and the connection is to end once the client takes what was kept.
  service_.page_routine = long_page;
  const int small = 4096;  // whatever this machine's default, the page is far longer
  ASSERT_EQ(setsockopt(static_cast<int>(connection_->handle), SOL_SOCKET, SO_SNDBUF, &small,
                       sizeof small),
            0);
  send_and_advance(begin(1) + params(1, "") + body_end(1));  // it waits for the client
  EXPECT_EQ(connection_->state, ConnectionState::closing);
  std::string sent = received();
  EXPECT_EQ(send_and_step(""), fastcgi::Advanced::close);
  sent += received();
  EXPECT_GT(sent.size(), 0u);
  EXPECT_LT(sent.size(), 2000u * 102);
  EXPECT_EQ(sent.find(fastcgi_record(3, 1, std::string(8, '\0'))), std::string::npos)
      << "an answer cut short must not end its request as if it were whole";
}

// A connection holds buffers only while something is left in them: here requests its client
// sent before reading any answer, and answers its socket has no room for. Where none can be
// had, it is held back instead.
TEST_F(Exchange, OnlyAConnectionWithSomethingLeftHoldsBuffers) {
  ASSERT_TRUE(send_and_advance(begin(1) + params(1, "")));  // half a request: all of it read
  EXPECT_EQ(table_.kept_buffers(), 0);
  const int small = 4096;
  ASSERT_EQ(setsockopt(static_cast<int>(connection_->handle), SOL_SOCKET, SO_SNDBUF, &small,
                       sizeof small),
            0);
  std::string requests = body_end(1);
  for (std::uint16_t id = 2; id < 200; ++id) requests += begin(id) + params(id, "") + body_end(id);
  // (Its watch for output fails here, as the test has no event queue: the step's answer is
  // passed over, its state is what counts.)
  send_and_step(requests);
  EXPECT_EQ(connection_->state, ConnectionState::sending);
  EXPECT_EQ(table_.kept_buffers(), 1);
  // Another connection in the same state, past the bound of connections that keep buffers: it
  // is held back, nothing more read from it until its client takes its answers, and nothing
  // that came is lost.
  table_.set_capacity(48, 1);
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends), 0);
  fastcgi::Connection* other = table_.open(ends[1], now_);
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
  ASSERT_EQ(send(ends[0], requests.data(), requests.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(requests.size()));
  // (Its request 1 never began.)
  std::string expected;
  for (std::uint16_t id = 2; id < 200; ++id) expected += answer(id, "page");
  std::string other_sent;
  int held = 0;
  for (int turn = 0; turn < 10000 && other_sent.size() < expected.size(); ++turn) {
    fastcgi::advance(*other, table_, service_, ++now_);
    ASSERT_EQ(table_.kept_buffers(), 1);
    ASSERT_NE(other->state, ConnectionState::sending);
    if (other->state != ConnectionState::held) continue;
    ++held;
    char chunk[4096];
    for (ssize_t n; (n = read(ends[0], chunk, sizeof chunk)) > 0;) other_sent.append(chunk, n);
  }
  EXPECT_GT(held, 0);
  EXPECT_TRUE(other_sent == expected) << other_sent.size() << " bytes of " << expected.size();
  table_.close(*other, now_);
  close(ends[0]);
  close(ends[1]);
  // The client reads as it goes: every answer comes, and nothing is left held.
  std::string sent;
  for (int turn = 0; turn < 1000 && connection_->state != ConnectionState::idle; ++turn) {
    sent += received();
    send_and_step("");
  }
  sent += received();
  EXPECT_EQ(sent, answer(1, "page") + expected);
  EXPECT_EQ(table_.kept_buffers(), 0);
}

// Each step says what it did: a request begun or answered moves the connection on; a look that
// finds nothing leaves it as it was, its bound running on.
TEST_F(Exchange, AStepSaysWhatItDid) {
  using fastcgi::Advanced;
  EXPECT_EQ(send_and_step(""), Advanced::unchanged);
  EXPECT_EQ(send_and_step(begin(3)), Advanced::moved_on);  // a request begins
  EXPECT_EQ(connection_->state, fastcgi::ConnectionState::receiving);
  EXPECT_EQ(send_and_step(params(3, "")), Advanced::unchanged);  // it goes on, its bound kept
  EXPECT_EQ(send_and_step(body_end(3)), Advanced::moved_on);     // answered
  EXPECT_EQ(connection_->state, fastcgi::ConnectionState::idle);
  EXPECT_EQ(received(), answer(3, "page"));
  EXPECT_EQ(send_and_step(""), Advanced::unchanged);
  service_.stopping = true;
  EXPECT_EQ(send_and_step(""), Advanced::close);
}

TEST_F(Exchange, StoppingAnIdleConnectionAnswersWhatCameBeforeItCloses) {
  // Idle after its request: closed once nothing more came.
  EXPECT_TRUE(send_and_advance(begin(4) + params(4, "") + body_end(4)));
  EXPECT_EQ(received(), answer(4, "page"));
  service_.stopping = true;
  EXPECT_FALSE(send_and_advance(""));
  TearDown();
  SetUp();
  // Just taken, nothing came yet: its request is on its way, waited for until the grace ends.
  service_.stopping = true;
  EXPECT_TRUE(send_and_advance(""));
  service_.stop_grace_over = true;
  EXPECT_FALSE(send_and_advance(""));
  EXPECT_EQ(received(), "");
  TearDown();
  SetUp();
  service_.stop_grace_over = false;
  // A request that came as the stop began is answered, then the connection closes.
  EXPECT_FALSE(send_and_advance(begin(4) + params(4, "") + body_end(4)));
  EXPECT_EQ(received(), answer(4, "page"));
}

}  // namespace
