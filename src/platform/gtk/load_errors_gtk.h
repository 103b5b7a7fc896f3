#pragma once
// What a failed load's error says: stopped by the boundary rules, stopped by
// us or the user, or failed for want of an answer.

#include <webkit2/webkit2.h>

namespace quorvel::gtk {

// WebKit's error code for a load its content blocker stopped (not part of the
// public WebKitPolicyError enumeration).
inline constexpr int kBlockedByContentRules = 104;

inline bool blocked_by_content_rules(const GError* error) {
  return g_error_matches(error, WEBKIT_POLICY_ERROR, kBlockedByContentRules);
}

// A load that got no answer (refused, unreachable, timed out, cut off), as
// opposed to one a policy refused (and handed out then) or that was stopped.
inline bool failed_without_answer(const GError* error) {
  if (error == nullptr) return true;
  if (error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_PLUGIN_ERROR) return false;
  return !g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) &&
         !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

}  // namespace quorvel::gtk
