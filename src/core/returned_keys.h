#pragma once
// Keys given to the page and not back yet. WebKit hands a key the page left
// unhandled back to the window as a copy of the event it was given; a key the
// page handled never comes back. The copy is recognised by what the event
// says of itself, not by identity.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

namespace quorvel {

struct KeyStroke {
  std::uint32_t time = 0;  // the event's timestamp (ms)
  std::uint16_t hardware_keycode = 0;
  unsigned state = 0;  // modifier mask
  unsigned keyval = 0;

  bool operator==(const KeyStroke&) const = default;
};

struct KeyAtPage {
  KeyStroke key;
  bool reserved = false;  // its menu item ran without waiting for the page
};

class ReturnedKeys {
 public:
  // Keys not answered yet, at most; older ones are forgotten (the page
  // handled them).
  static constexpr std::size_t kCapacity = 16;

  void given_to_page(const KeyStroke& key, bool reserved);

  // When `event` is a key given to the page, coming back: that key. WebKit
  // answers keys in order, so the keys given before it were handled and are
  // forgotten with it.
  std::optional<KeyAtPage> take_returned(const KeyStroke& event);

  std::size_t pending() const { return at_page_.size(); }

 private:
  std::deque<KeyAtPage> at_page_;
};

}  // namespace quorvel
