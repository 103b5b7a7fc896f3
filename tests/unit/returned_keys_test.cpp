/*
 * Tests ReturnedKeys, which remembers key strokes handed to the page so that a stroke coming back
 * unhandled can be recognised. given_to_page records a stroke with its reserved flag.
 * take_returned matches all four fields, hands the record back once and discards the strokes given
 * before it. Only the newest kCapacity strokes are kept.
 */
#include "core/returned_keys.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// The fields in order are time, hardware keycode, state and keyval.
constexpr KeyStroke kCtrlQ{1000, 24, 4, 'q'};
constexpr KeyStroke kA{1001, 38, 0, 'a'};
constexpr KeyStroke kB{1002, 56, 0, 'b'};

TEST(ReturnedKeys, AKeyComingBackIsRecognisedOnceWithItsReservation) {
  ReturnedKeys keys;
  keys.given_to_page(kCtrlQ, true);
  const auto returned = keys.take_returned(kCtrlQ);
  ASSERT_TRUE(returned.has_value());
  EXPECT_TRUE(returned->reserved);
  EXPECT_EQ(returned->key, kCtrlQ);
  // A second take of the same stroke finds nothing, because each record is used up.
  EXPECT_EQ(keys.take_returned(kCtrlQ), std::nullopt);
}

TEST(ReturnedKeys, AKeyNotGivenToThePageIsNew) {
  // Every field counts: a new press of the same key differs in time, a
  // repeat with Shift in state.
  const KeyStroke differing[] = {
      {kA.time + 1, kA.hardware_keycode, kA.state, kA.keyval},
      {kA.time, static_cast<std::uint16_t>(kA.hardware_keycode + 1), kA.state, kA.keyval},
      {kA.time, kA.hardware_keycode, 1, kA.keyval},
      {kA.time, kA.hardware_keycode, kA.state, 'A'},
  };
  for (const KeyStroke& other : differing) {
    ReturnedKeys keys;
    keys.given_to_page(kA, false);
    EXPECT_EQ(keys.take_returned(other), std::nullopt);
    EXPECT_EQ(keys.pending(), 1u);
  }
}

TEST(ReturnedKeys, KeysGivenBeforeAReturnedOneWereHandled) {
  ReturnedKeys keys;
  keys.given_to_page(kA, false);
  keys.given_to_page(kB, false);
  keys.given_to_page(kCtrlQ, true);
  ASSERT_TRUE(keys.take_returned(kB).has_value());
  // kA was given before kB, so taking kB dropped it. kCtrlQ was given after kB and stays pending.
  EXPECT_EQ(keys.take_returned(kA), std::nullopt);
  EXPECT_EQ(keys.pending(), 1u);
  EXPECT_TRUE(keys.take_returned(kCtrlQ).has_value());
}

TEST(ReturnedKeys, OnlyTheNewestUnansweredKeysAreRemembered) {
  ReturnedKeys keys;
  // kCapacity + 1 strokes with times 0 to kCapacity push out the one with time 0, while time 1
  // remains.
  for (std::uint32_t i = 0; i < ReturnedKeys::kCapacity + 1; ++i) {
    keys.given_to_page({i, 38, 0, 'a'}, false);
  }
  EXPECT_EQ(keys.pending(), ReturnedKeys::kCapacity);
  EXPECT_EQ(keys.take_returned({0, 38, 0, 'a'}), std::nullopt);
  EXPECT_TRUE(keys.take_returned({1, 38, 0, 'a'}).has_value());
}

}  // namespace
}  // namespace quorvel
