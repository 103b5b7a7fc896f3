/*
 * Checks the bounded record of recent foreign navigations. remember() adds one with its initiator
 * and redirect flag, and take_initiator() removes and returns the newest entry for an exact URI.
 * take_latest_redirect() returns the newest redirect and empties the whole record. A lookup that
 * finds nothing returns an empty initiator and removes nothing, and past kCapacity the oldest
 * entries are dropped.
 */
#include "core/foreign_navigations.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel {
namespace {

// Builds a navigation from the URI, the initiator's referrer and user gesture, and whether it was
// a redirect, in the order the aggregate declares them.
ForeignNavigation navigation(std::string uri, std::string referrer, bool gesture, bool redirect) {
  return {std::move(uri), {std::move(referrer), gesture}, redirect};
}

TEST(ForeignNavigations, TheInitiatorOfTheNewestNavigationToTheUriIsTakenOnce) {
  ForeignNavigations recent;
  recent.remember(navigation("https://a.example/", "", false, false));
  recent.remember(navigation("https://a.example/", "http://127.0.0.1:1/x", true, false));
  recent.remember(navigation("https://b.example/", "", true, false));

  // Two entries share this URI; the second one remembered, with the loopback referrer and a
  // gesture, is the newest and comes out first.
  const NavigationInitiator first = recent.take_initiator("https://a.example/");
  EXPECT_EQ(first.referrer, "http://127.0.0.1:1/x");
  EXPECT_TRUE(first.user_gesture);
  // The older one to the same URI is still there; the taken one is not.
  const NavigationInitiator second = recent.take_initiator("https://a.example/");
  EXPECT_EQ(second.referrer, "");
  EXPECT_FALSE(second.user_gesture);
  EXPECT_EQ(recent.size(), 1u);
}

TEST(ForeignNavigations, AnUnknownUriHasNoInitiatorAndForgetsNothing) {
  ForeignNavigations recent;
  recent.remember(navigation("https://a.example/", "http://127.0.0.1:1/", true, false));
  const NavigationInitiator unknown = recent.take_initiator("https://a.example/other");
  EXPECT_EQ(unknown.referrer, "");
  EXPECT_FALSE(unknown.user_gesture);
  EXPECT_EQ(recent.size(), 1u);
}

TEST(ForeignNavigations, TheLatestRedirectIsTakenAndEverythingForgotten) {
  ForeignNavigations recent;
  EXPECT_EQ(recent.take_latest_redirect(), std::nullopt);
  recent.remember(navigation("https://first.example/", "", false, true));
  recent.remember(navigation("https://second.example/", "http://127.0.0.1:1/x", false, true));
  // The link after the two redirects is not a redirect, so the second redirect is the latest one,
  // yet the link is forgotten along with the rest.
  recent.remember(navigation("https://link.example/", "", true, false));
  const auto latest = recent.take_latest_redirect();
  ASSERT_TRUE(latest);
  EXPECT_EQ(latest->uri, "https://second.example/");
  EXPECT_EQ(latest->initiator.referrer, "http://127.0.0.1:1/x");
  EXPECT_EQ(recent.size(), 0u);
  EXPECT_EQ(recent.take_latest_redirect(), std::nullopt);
}

TEST(ForeignNavigations, WithoutARedirectNothingIsForgotten) {
  ForeignNavigations recent;
  recent.remember(navigation("https://link.example/", "", true, false));
  EXPECT_EQ(recent.take_latest_redirect(), std::nullopt);
  EXPECT_EQ(recent.size(), 1u);
}

TEST(ForeignNavigations, OnlyTheNewestAreRemembered) {
  ForeignNavigations recent;
  for (std::size_t i = 0; i < ForeignNavigations::kCapacity + 4; ++i) {
    recent.remember(navigation("https://n" + std::to_string(i) + ".example/", "", true, false));
  }
  EXPECT_EQ(recent.size(), ForeignNavigations::kCapacity);
  // After kCapacity + 4 entries, n0 through n3 are gone, so n0 gives an empty initiator while n4
  // is the oldest entry still kept.
  EXPECT_FALSE(recent.take_initiator("https://n0.example/").user_gesture);
  EXPECT_TRUE(recent.take_initiator("https://n4.example/").user_gesture);
}

}  // namespace
}  // namespace quorvel
