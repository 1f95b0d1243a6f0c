// The responder's connection table: slots past one slab, the lowest free slot taken first, a
// queue for each state in the order the connections entered it (the next deadlines, and who
// makes room), and empty slabs given back to the system.
#include "fastcgi/connection_table.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

namespace {

using fastcgi::Connection;
using fastcgi::ConnectionState;
using fastcgi::ConnectionTable;

// Whether the page holding the address is still mapped into the process.
bool mapped(const void* address) {
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  void* start = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(address) & ~(page - 1));
  return msync(start, page, MS_ASYNC) == 0 || errno != ENOMEM;
}

// Gives every slab back, as a table left empty long enough does.
void release_all(ConnectionTable& table) { EXPECT_EQ(table.release_empty_slabs(1LL << 60), -1); }

TEST(ConnectionTable, OpensUpToItsCapacityAcrossSlabsAndReusesTheLowestFreeSlot) {
  const int capacity = ConnectionTable::slab_size * 2 + 5;
  ConnectionTable table;
  table.set_capacity(capacity);
  std::vector<Connection*> open;
  for (int i = 0; i < capacity; ++i) {
    Connection* connection = table.open(100 + i, i);
    ASSERT_NE(connection, nullptr) << i;
    EXPECT_EQ(table.find(connection->slot), connection);
    EXPECT_EQ(connection->state, ConnectionState::idle);
    open.push_back(connection);
  }
  EXPECT_TRUE(table.full());
  EXPECT_EQ(table.open(999, 0), nullptr);
  // Closed slots are found no more; the lowest is the next one handed out, so connections
  // gather in the first slabs and the last ones can empty out.
  const std::uint32_t low = open[3]->slot;
  table.close(*open[70], 0);
  table.close(*open[3], 0);
  EXPECT_EQ(table.find(low), nullptr);
  EXPECT_EQ(table.count(), capacity - 2);
  Connection* again = table.open(555, 0);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->slot, low);
  EXPECT_EQ(again->handle, 555);
  EXPECT_TRUE(again->nothing_under_way());
  // Nor is a slot of an allocated slab that was never handed out, nor one past the ceiling.
  EXPECT_EQ(table.find(ConnectionTable::slab_size * 2 + 10), nullptr);
  EXPECT_EQ(table.find(ConnectionTable::ceiling + 1), nullptr);
  for (Connection* connection : open)
    if (table.find(connection->slot) == connection) table.close(*connection, 0);
  release_all(table);
}

TEST(ConnectionTable, EachStateKeepsItsConnectionsInTheOrderTheyEnteredIt) {
  ConnectionTable table;
  table.set_capacity(8);
  Connection* a = table.open(1, 10);
  Connection* b = table.open(2, 20);
  Connection* c = table.open(3, 30);
  EXPECT_EQ(table.longest(ConnectionState::idle), a);
  table.enter(*a, ConnectionState::receiving, 40);  // a request begins on a
  EXPECT_EQ(table.longest(ConnectionState::idle), b);
  EXPECT_EQ(table.longest(ConnectionState::receiving), a);
  EXPECT_EQ(a->since, 40);
  table.enter(*b, ConnectionState::idle, 50);  // entered again: renewed, to the back
  EXPECT_EQ(table.longest(ConnectionState::idle), c);
  table.enter(*a, ConnectionState::sending, 60);
  EXPECT_EQ(table.longest(ConnectionState::receiving), nullptr);
  EXPECT_EQ(table.longest(ConnectionState::sending), a);
  table.close(*c, 70);
  EXPECT_EQ(table.longest(ConnectionState::idle), b);
  table.close(*b, 70);
  table.close(*a, 70);
  for (ConnectionState state : {ConnectionState::idle, ConnectionState::receiving,
                                ConnectionState::sending, ConnectionState::closing})
    EXPECT_EQ(table.longest(state), nullptr);
  EXPECT_EQ(table.count(), 0);
  release_all(table);
}

TEST(ConnectionTable, SlabsThatStandEmptyGoBackToTheSystem) {
  ConnectionTable table;
  table.set_capacity(ConnectionTable::ceiling);
  // A burst over three slabs, then all but one connection gone.
  std::vector<Connection*> open;
  for (int i = 0; i < ConnectionTable::slab_size * 3; ++i) open.push_back(table.open(10 + i, 0));
  for (std::size_t i = 1; i < open.size(); ++i) table.close(*open[i], 1000);
  const Connection* last_slab = open.back();
  // Not before they have stood empty for a while: a burst that comes back finds them.
  const std::int64_t due = 1000 + ConnectionTable::release_after_ms;
  EXPECT_EQ(table.release_empty_slabs(due - 1), due);
  EXPECT_TRUE(mapped(last_slab));
  EXPECT_EQ(table.release_empty_slabs(due), -1);
  EXPECT_FALSE(mapped(last_slab));
  // The slab still in use is kept, and the table serves as before.
  EXPECT_TRUE(mapped(open[0]));
  EXPECT_EQ(table.find(open[0]->slot), open[0]);
  for (int i = 1; i < ConnectionTable::slab_size * 2; ++i)
    ASSERT_NE(table.open(500 + i, due), nullptr);
  EXPECT_EQ(table.count(), ConnectionTable::slab_size * 2);
}

}  // namespace

namespace {

// Slabs of fewer slots than a word has bits, as the buffers' are: each fills before the next is
// allocated, and one whose slots are all given back is released, however few it has.
TEST(Slabs, SlabsOfFewerSlotsFillInTurnAndEmptyWhole) {
  struct Object {
    char bytes[512];
  };
  fastcgi::Slabs<Object, 8, 4> slabs;
  std::vector<Object*> taken;
  std::uint32_t slot = 0;
  for (std::uint32_t i = 0; i < 12; ++i) {
    taken.push_back(slabs.take(slot));
    ASSERT_NE(taken.back(), nullptr);
    EXPECT_EQ(slot, i);
    EXPECT_EQ(slabs.find(i), taken.back());
  }
  EXPECT_EQ(slabs.empty_slabs(), 0);
  for (std::uint32_t i = 8; i < 12; ++i) slabs.give(i, 100);  // the second slab empties
  EXPECT_EQ(slabs.find(8), nullptr);
  EXPECT_EQ(slabs.empty_slabs(), 1);
  EXPECT_EQ(slabs.release_empty(150, 100), 200);  // not yet: it emptied at 100
  EXPECT_TRUE(mapped(taken[8]));
  EXPECT_EQ(slabs.release_empty(200, 100), -1);
  EXPECT_FALSE(mapped(taken[8]));
  EXPECT_TRUE(mapped(taken[0]));
  for (std::uint32_t i = 0; i < 8; ++i) slabs.give(i, 300);
  EXPECT_EQ(slabs.release_empty(400, 100), -1);
  EXPECT_FALSE(mapped(taken[0]));
}

}  // namespace
