/*
 * Keeps a bounded deque of foreign navigations, newest at the back, from which the newest redirect
 * or the newest entry for a URI is taken out.
 */
#include "core/foreign_navigations.h"

#include <iterator>
#include <utility>

namespace quorvel {

void ForeignNavigations::remember(ForeignNavigation navigation) {
  recent_.push_back(std::move(navigation));
  // The seventeenth entry pushes out the oldest, so at most 16 remain.
  if (recent_.size() > kCapacity) recent_.pop_front();
}

std::optional<ForeignNavigation> ForeignNavigations::take_latest_redirect() {
  for (auto it = recent_.rbegin(); it != recent_.rend(); ++it) {
    if (!it->redirect) continue;
    ForeignNavigation target = std::move(*it);
    recent_.clear();
    return target;
  }
  return std::nullopt;
}

NavigationInitiator ForeignNavigations::take_initiator(std::string_view uri) {
  for (auto it = recent_.rbegin(); it != recent_.rend(); ++it) {
    if (it->uri != uri) continue;
    NavigationInitiator initiator = std::move(it->initiator);
    // std::next(it).base() is the forward iterator of the same element, so only this entry is
    // erased and the rest keep their order.
    recent_.erase(std::next(it).base());
    return initiator;
  }
  return {};
}

}  // namespace quorvel
