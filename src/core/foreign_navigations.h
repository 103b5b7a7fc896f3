#pragma once
// The window's recent navigations to other sites, newest last. WebKit lets a
// foreign http(s) navigation go on (in a frame it loads in place) and the
// boundary rules stop it at the top level before it is sent; only then does
// the shell hand it out, and what WebKit said about it at the navigation
// decision (who asked, whether it was a redirect) decides the hand-out.

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "core/navigation.h"

namespace quorvel {

struct ForeignNavigation {
  std::string uri;
  NavigationInitiator initiator;
  bool redirect = false;
};

class ForeignNavigations {
 public:
  // How many are remembered; older ones are forgotten.
  static constexpr std::size_t kCapacity = 16;

  void remember(ForeignNavigation navigation);

  // A page of ours whose load was redirected to another site: the newest
  // redirect (its target and who asked for the page that redirected). Taking
  // one forgets every remembered navigation; with no redirect remembered
  // nothing is forgotten.
  std::optional<ForeignNavigation> take_latest_redirect();

  // Who asked for the newest navigation to exactly `uri`, which is forgotten;
  // unknown (no referrer, no gesture) when none is remembered.
  NavigationInitiator take_initiator(std::string_view uri);

  std::size_t size() const { return recent_.size(); }

 private:
  std::deque<ForeignNavigation> recent_;
};

}  // namespace quorvel
