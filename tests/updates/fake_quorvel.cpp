// Stands in for the shell in an installed test tree: prints its version, so a
// test can see which release a start runs, and answers --version as the
// program does (the release script asks it).
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("quorvel %s\n", QUORVEL_FAKE_VERSION);
    return 0;
  }
  std::puts(QUORVEL_FAKE_VERSION);
  return 0;
}
