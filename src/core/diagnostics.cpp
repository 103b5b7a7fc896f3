#include "core/diagnostics.h"

#include <atomic>

namespace quorvel::diagnostics {

namespace {
// Set before any thread that logs starts; atomic so workers may log too.
std::atomic<Sink> installed_sink{nullptr};
}  // namespace

void set_sink(Sink sink) { installed_sink.store(sink, std::memory_order_release); }

void debug(std::string_view topic, std::string_view message) {
  if (const Sink sink = installed_sink.load(std::memory_order_acquire)) sink(topic, message);
}

}  // namespace quorvel::diagnostics
