/*
 * Remembers the last kCapacity keys handed to the page, oldest first, and matches a returned copy
 * field by field.
 */
#include "core/returned_keys.h"

#include <iterator>

namespace quorvel {

void ReturnedKeys::given_to_page(const KeyStroke& key, bool reserved) {
  at_page_.push_back({key, reserved});
  if (at_page_.size() > kCapacity) at_page_.pop_front();
}

std::optional<KeyAtPage> ReturnedKeys::take_returned(const KeyStroke& event) {
  for (auto it = at_page_.begin(); it != at_page_.end(); ++it) {
    if (it->key != event) continue;
    const KeyAtPage key = *it;
    // Erases the match and every older key.
    at_page_.erase(at_page_.begin(), std::next(it));
    return key;
  }
  return std::nullopt;
}

}  // namespace quorvel
