// The program inside the newer release that the update tests publish. When it
// starts, it appends "<version> <pid> <argv[0]>" to the file named by
// QUORVEL_E2E_RAN_FILE (inherited from the program it replaced), so a test can
// see that the update was started, in which process and from which path.
// --version is answered as the program does (the release script asks it).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("quorvel %s\n", QUORVEL_STUB_VERSION);
    return 0;
  }
  const char* record = std::getenv("QUORVEL_E2E_RAN_FILE");
  if (record == nullptr || *record == '\0') return 2;
  std::FILE* f = std::fopen(record, "a");
  if (f == nullptr) return 3;
  std::fprintf(f, "%s %ld %s\n", QUORVEL_STUB_VERSION, static_cast<long>(getpid()),
               argc > 0 ? argv[0] : "");
  return std::fclose(f) == 0 ? 0 : 4;
}
