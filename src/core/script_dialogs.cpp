/*
 * Decides whether a script dialog may be shown. Frame origins are checked against the service and
 * local origins, DialogAttribution keeps the last word from each frame's isolated world, and
 * DialogRun counts dialogs in a row.
 */
#include "core/script_dialogs.h"

#include "core/build_config.h"
#include "core/diagnostics.h"
#include "core/service_config.h"

namespace quorvel {

bool dialog_frame_is_ours(const url::Url& service_url, std::string_view origin,
                          std::string_view href) {
  if (origin == origin_string(service_url) || origin == kLocalOrigin) return true;
  // Custom schemes may report an opaque origin; the local page's address says it is ours.
  const std::string local_prefix = std::string(kLocalOrigin) + "/";
  // An opaque origin counts only when href begins with the local origin followed by "/".
  return origin == "null" && href.substr(0, local_prefix.size()) == local_prefix;
}

void DialogAttribution::call_announced(bool ours) { call_pending_ = ours; }

void DialogAttribution::call_returned() { call_pending_ = false; }

void DialogAttribution::before_unload_dispatched(bool ours) { before_unload_ours_ = ours; }

bool DialogAttribution::dialog_is_ours(ScriptDialogKind kind) {
  if (kind == ScriptDialogKind::before_unload) {
    const bool ours = before_unload_ours_;
    // Each flag is cleared when read, so one announcement admits one dialog.
    before_unload_ours_ = false;
    if (!ours) diagnostics::debug("dialogs", "a beforeunload question of another site's frame");
    return ours;
  }
  const bool ours = call_pending_;
  call_pending_ = false;
  if (!ours) diagnostics::debug("dialogs", "a dialog no document of ours announced");
  return ours;
}

void DialogRun::navigated() {
  in_a_row_ = 0;
  stopped_ = false;
}

void DialogRun::page_input() { in_a_row_ = 0; }

DialogRun::Admission DialogRun::next() {
  if (stopped_) return {};
  ++in_a_row_;
  // The first dialog in a row is shown plainly; from the second on it offers the stop choice,
  // until page_input or navigated resets the count.
  return {true, in_a_row_ >= 2};
}

void DialogRun::stop_page() { stopped_ = true; }

}  // namespace quorvel
