#pragma once

namespace quorvel::app {

// Runs the shell: checks the compiled-in service URL, builds the application
// and runs its event loop. Returns the process exit status (0 after a quit,
// 101 after a start-up failure).
int run(int argc, char** argv);

}  // namespace quorvel::app
