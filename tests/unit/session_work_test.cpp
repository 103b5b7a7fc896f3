#include "core/session_work.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(SessionWorkTest, TheSessionWaitsFromTheFirstPieceOfWorkUntilTheLast) {
  SessionWork work;
  EXPECT_FALSE(work.ended());  // nothing ran: nothing to let go
  EXPECT_TRUE(work.started());
  EXPECT_FALSE(work.started());  // a download while the update installs
  EXPECT_FALSE(work.ended());
  EXPECT_EQ(work.running(), 1u);
  EXPECT_TRUE(work.ended());
  EXPECT_FALSE(work.ended());
  EXPECT_TRUE(work.started());  // and again
}

}  // namespace
}  // namespace quorvel
