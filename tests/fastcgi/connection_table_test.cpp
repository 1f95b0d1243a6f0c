// The responder's connection table: slots past one slab, reuse of freed slots, the order in
// which connections last moved on (the next deadline), and which idle connection makes room.
#include "fastcgi/connection_table.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using fastcgi::Connection;
using fastcgi::ConnectionTable;

// Each test's table lives as long as the process, as the responder's own does: its slabs are
// kept, never given back.
#define STATIC_TABLE(name, capacity)   \
  static ConnectionTable name##_table; \
  name##_table.set_capacity(capacity); \
  ConnectionTable* name = &name##_table

TEST(ConnectionTable, OpensUpToItsCapacityAcrossSlabsAndReusesFreedSlots) {
  const int capacity = ConnectionTable::slab_size * 2 + 5;
  STATIC_TABLE(table, capacity);
  std::vector<Connection*> open;
  for (int i = 0; i < capacity; ++i) {
    Connection* connection = table->open(100 + i, i);
    ASSERT_NE(connection, nullptr) << i;
    EXPECT_EQ(table->find(connection->slot), connection);
    open.push_back(connection);
  }
  EXPECT_TRUE(table->full());
  EXPECT_EQ(table->open(999, 0), nullptr);
  // A closed slot is found no more, and is the next one handed out.
  const std::uint32_t freed = open[70]->slot;
  table->close(*open[70]);
  EXPECT_EQ(table->find(freed), nullptr);
  EXPECT_EQ(table->count(), capacity - 1);
  Connection* again = table->open(555, 0);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->slot, freed);
  EXPECT_EQ(again->handle, 555);
  EXPECT_TRUE(again->idle());
  EXPECT_EQ(table->find(ConnectionTable::ceiling + 1), nullptr);
}

TEST(ConnectionTable, KeepsConnectionsInTheOrderTheyLastMovedOn) {
  STATIC_TABLE(table, 8);
  Connection* a = table->open(1, 10);
  Connection* b = table->open(2, 20);
  Connection* c = table->open(3, 30);
  EXPECT_EQ(table->oldest(), a);
  table->touch(*a, 40);  // a moved on: b has the next deadline
  EXPECT_EQ(table->oldest(), b);
  table->close(*b);
  EXPECT_EQ(table->oldest(), c);
  table->close(*c);
  table->close(*a);
  EXPECT_EQ(table->oldest(), nullptr);
  EXPECT_EQ(table->count(), 0);
}

TEST(ConnectionTable, TheLeastRecentlyUsedIdleConnectionMakesRoom) {
  STATIC_TABLE(table, 4);
  Connection* busy = table->open(1, 1);
  Connection* sending = table->open(2, 2);
  Connection* idle = table->open(3, 3);
  Connection* newer_idle = table->open(4, 4);
  busy->in_request = true;  // a request under way
  sending->output_end = 8;  // an answer not taken yet
  EXPECT_EQ(table->least_recent_idle(), idle);
  table->touch(*idle, 5);
  EXPECT_EQ(table->least_recent_idle(), newer_idle);
  // Half a record's header is not idle either.
  const std::uint8_t half[3] = {1, 1, 0};
  const std::uint8_t* data = half;
  std::size_t size = sizeof half;
  fastcgi::Record record;
  newer_idle->reader.next(data, size, record);
  EXPECT_EQ(table->least_recent_idle(), idle);
  idle->in_request = true;
  EXPECT_EQ(table->least_recent_idle(), nullptr);
}

}  // namespace
