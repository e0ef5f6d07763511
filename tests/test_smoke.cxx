/*
 * Pins the record count of a new particle pool.
 */
#include <gtest/gtest.h>
#include "partSys.h"
// 230 leaves 30 records beyond 10 * 20.
TEST(Smoke, PoolSize) { partSys p(10, 20); EXPECT_EQ(p.num_part, 230); }
