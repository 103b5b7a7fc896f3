#pragma once
// The instance of the program that already runs, reached over its bus name
// on the session bus (GApplication's own interface).

#include "core/result.h"

namespace quorvel::gtk {

// Asks the running instance to quit and waits for its answer. Needs no
// display, and never starts an instance just to stop it: with none running
// there is nothing to do, and that is a success.
Result<void> ask_running_instance_to_quit();

}  // namespace quorvel::gtk
