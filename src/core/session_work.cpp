/*
 * Counts the running pieces of work; only the first start and the last end report true.
 */
#include "core/session_work.h"

#include "core/diagnostics.h"

namespace quorvel {

bool SessionWork::started() { return ++running_ == 1; }

bool SessionWork::ended() {
  if (running_ == 0) {
    diagnostics::debug("session", "the end of work that never started");
    return false;
  }
  return --running_ == 0;
}

}  // namespace quorvel
