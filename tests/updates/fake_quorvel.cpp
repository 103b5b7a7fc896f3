// Stands in for the shell in an installed test tree: prints its version, so a
// test can see which release a start runs.
#include <cstdio>

int main() {
  std::puts(QUORVEL_FAKE_VERSION);
  return 0;
}
