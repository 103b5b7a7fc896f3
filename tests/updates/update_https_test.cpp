// The real updater and update flow against a local HTTPS server (a test CA
// made at run time), with releases made by the release script and signed by
// the real minisign tool. Every refusal must leave the installed tree byte for
// byte as it was, with nothing left beside it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "../unit/temp_dir.h"
#include "../unit/update_test_support.h"
#include "core/ports/dialogs.h"
#include "platform/gtk/https_client_gtk.h"
#include "updates/installer.h"
#include "updates/manifest.h"
#include "updates/minisign.h"
#include "updates/update_flow.h"
#include "updates/updater.h"

// Passed to posix_spawn so that spawned programs inherit this process's environment, including
// PATH for posix_spawnp.
extern char** environ;

namespace quorvel::updates {
namespace {

namespace fs = std::filesystem;
using quorvel::testing::read_text;
using quorvel::testing::write_text;

// Runs a program (no shell) and returns its exit status; stdout goes to `out`.
int run(const std::vector<std::string>& argv, std::string* out = nullptr) {
  int fds[2];
  // With O_CLOEXEC the child does not inherit the pipe ends, except the write end that dup2
  // installs as its stdout, because dup2 does not carry the flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawnp searches PATH for args[0]; stderr is not redirected, so it goes to the test's own
  // output.
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  // The read loop is skipped when the spawn failed, because then no child holds the pipe.
  while (rc == 0 && (n = ::read(fds[0], buf, sizeof buf)) > 0)
    text.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  if (rc != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (out) *out = text;
  // A spawn failure or a child ended by a signal both give -1, the same value as a program that
  // exits with status 255 would not, since WEXITSTATUS is 0..255.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A port on 127.0.0.1 that nothing listens on.
int closed_port() {
  // Binding port 0 lets the kernel choose a free loopback port, and getsockname reads it back.
  // After close, nothing listens on that port.
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  const bool bound = s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                     ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
  if (s >= 0) ::close(s);
  // Port 0 would test a refused URL instead of a refused connection.
  if (!bound) throw std::runtime_error("no free loopback port");
  return ntohs(addr.sin_port);
}

struct Dialog {
  std::string title;
  std::string message;
  bool question = false;
};

// Records each call under a mutex, because the flow may report from a worker thread. Only the
// latest question's callback is kept, and it is never invoked here, so each test decides whether
// and when to answer.
class RecordingDialogs : public platform::Dialogs {
 public:
  void inform(const std::string& title, const std::string& message) override {
    std::lock_guard lock(m_);
    calls_.push_back({title, message, false});
  }
  void ask(const std::string& title, const std::string& message, const std::string&,
           const std::string&, std::function<void(bool)> answer) override {
    std::lock_guard lock(m_);
    calls_.push_back({title, message, true});
    answer_ = std::move(answer);
  }
  // Returns a copy, so the caller can inspect the calls without holding the lock.
  std::vector<Dialog> calls() {
    std::lock_guard lock(m_);
    return calls_;
  }
  std::function<void(bool)> answer() {
    std::lock_guard lock(m_);
    return answer_;
  }

 private:
  std::mutex m_;
  std::vector<Dialog> calls_;
  std::function<void(bool)> answer_;
};

// The exact titles and messages the flow is expected to show, compared byte for byte.
const std::string kCheckFailed = "Controleren mislukt";
const std::string kUpdateFailed = "Bijwerken mislukt";
const std::string kDownloadFailed =
    "De nieuwe versie kon niet worden gedownload. Probeer het later opnieuw.";
const std::string kInstallFailed = "De nieuwe versie kon niet worden ge\u00efnstalleerd.";

// Shared by all tests: the CA, the keys, the server and the base releases.
struct Suite {
  // counter is shared by every test and helper that needs a fresh name: case folders, published
  // manifests, published files and hostile packages.
  std::unique_ptr<quorvel::testing::TempDir> dir;
  fs::path www;
  std::string ca;
  std::string release_key, release_pub, other_key;
  std::string base;  // https://127.0.0.1:<port>
  pid_t server = -1;
  int counter = 0;
};
// Created in SetUpTestSuite and deleted in TearDownTestSuite; the helpers below use it only in
// between.
Suite* suite = nullptr;

std::string source(const std::string& rel) { return std::string(QUORVEL_SOURCE_DIR) + "/" + rel; }

// An installed tree as `cmake --install` makes it, with the given program.
void make_tree(const fs::path& prefix, const std::string& program) {
  // The program is copied and made 0755. The other files only need to exist with some content.
  // share/quorvel starts empty, and SetUp later writes the release marker into it.
  fs::create_directories(prefix / "bin");
  fs::copy_file(program, prefix / "bin/quorvel", fs::copy_options::overwrite_existing);
  fs::permissions(prefix / "bin/quorvel", fs::perms(0755));
  fs::create_directories(prefix / "share/applications");
  write_text((prefix / "share/applications/nl.quorvel.desktop.desktop").string(),
             "[Desktop Entry]\n");
  fs::create_directories(prefix / "share/icons/hicolor/32x32/apps");
  write_text((prefix / "share/icons/hicolor/32x32/apps/nl.quorvel.desktop.png").string(), "png");
  fs::create_directories(prefix / "share/metainfo");
  write_text((prefix / "share/metainfo/nl.quorvel.desktop.metainfo.xml").string(),
             "<component/>\n");
  fs::create_directories(prefix / "share/quorvel");
}

// Makes a release with the release script into www/<name>/.
void make_release(const std::string& name, const std::string& version, const std::string& program,
                  const std::string& key) {
  // Each release gets its own staging tree. The base URL handed to the script points at
  // /files/<name>/ on the test server, so the manifest in www/<name>/latest.json links to packages
  // the server can serve.
  fs::path stage = suite->dir->path() / ("stage-" + name);
  make_tree(stage, program);
  std::string out;
  int rc = run({source("scripts/release/make-release.sh"), "--version", version, "--tree",
                stage.string(), "--key", key, "--base-url", suite->base + "/files/" + name + "/",
                "--out", (suite->www / name).string(), "--notes", "test"},
               &out);
  ASSERT_EQ(rc, 0) << out;
}

nlohmann::json manifest_of(const std::string& release) {
  return nlohmann::json::parse(read_text((suite->www / release / "latest.json").string()));
}

std::string package_url(const std::string& release) {
  return manifest_of(release)["platforms"][std::string(this_platform_key())]["url"];
}

// Maps the package URL back to the file on disk by its last path segment, inside the same release
// folder.
std::string package_path(const std::string& release) {
  std::string url = package_url(release);
  return (suite->www / release / url.substr(url.rfind('/') + 1)).string();
}

// Publishes `manifest` under a fresh name; returns its URL.
std::string publish(const nlohmann::json& manifest) {
  // A fresh name per call, so a published manifest is never overwritten while other checks may
  // still refer to it.
  std::string name = "m" + std::to_string(++suite->counter);
  fs::create_directories(suite->www / name);
  write_text((suite->www / name / "latest.json").string(), manifest.dump());
  return suite->base + "/files/" + name + "/latest.json";
}

// Publishes a file; returns its URL.
std::string publish_file(const std::string& content) {
  std::string name = "f" + std::to_string(++suite->counter);
  write_text((suite->www / name).string(), content);
  return suite->base + "/files/" + name;
}

// Signs a file with minisign; returns the manifest form of the signature.
std::string sign(const std::string& path, const std::string& comment, const std::string& key,
                 bool legacy = false) {
  // minisign signs (-S) with the secret key (-s) the file (-m), writes the signature to -x, and
  // puts the text from -t in the trusted comment; -l asks for the legacy signature form.
  std::vector<std::string> argv = {MINISIGN,          "-S", "-s",   key, "-m", path, "-x",
                                   path + ".minisig", "-t", comment};
  if (legacy) argv.push_back("-l");
  // The old signature is removed first, so a failed minisign run cannot return a stale signature
  // from an earlier call.
  fs::remove(path + ".minisig");
  std::string out;
  EXPECT_EQ(run(argv, &out), 0) << out;
  return encode_base64(read_text(path + ".minisig"));
}

// A manifest for version `version` whose package for this platform is `url`
// with `signature`.
nlohmann::json manifest_for(const std::string& version, const std::string& url,
                            const std::string& signature) {
  // Holds only the version and this platform's URL and signature; no other manifest member is
  // present.
  return {{"version", version},
          {"platforms",
           {{std::string(this_platform_key()), {{"url", url}, {"signature", signature}}}}}};
}

class UpdateOverHttps : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    suite = new Suite;
    suite->dir = std::make_unique<quorvel::testing::TempDir>();
    const fs::path root = suite->dir->path();
    // Order matters: the PKI and keys come first, and the server must run before any release is
    // made, because the releases embed its base URL with the port.
    ASSERT_EQ(run({source("tests/updates/make-test-pki.sh"), (root / "pki").string()}), 0);
    suite->ca = (root / "pki/ca.pem").string();
    fs::create_directories(root / "keys");
    suite->release_key = (root / "keys/release.key").string();
    suite->release_pub = (root / "keys/release.pub").string();
    suite->other_key = (root / "keys/other.key").string();
    // -G makes a key pair, and -W leaves the secret key without a password so signing needs no
    // prompt.
    ASSERT_EQ(run({MINISIGN, "-G", "-W", "-p", suite->release_pub, "-s", suite->release_key}), 0);
    ASSERT_EQ(run({MINISIGN, "-G", "-W", "-p", (root / "keys/other.pub").string(), "-s",
                   suite->other_key}),
              0);
    suite->www = root / "www";
    fs::create_directories(suite->www);
    start_server();
    // An ASSERT inside start_server only returns from start_server, so its failure is checked
    // again here through the empty base URL.
    ASSERT_FALSE(suite->base.empty());

    // Three releases are signed with the release key; o020 is the same 0.2.0 program signed with
    // the other key.
    make_release("r020", "0.2.0", FAKE_QUORVEL_020, suite->release_key);
    make_release("r011", "0.1.1", FAKE_QUORVEL_011, suite->release_key);
    make_release("r010", "0.1.0", FAKE_QUORVEL_010, suite->release_key);
    make_release("o020", "0.2.0", FAKE_QUORVEL_020, suite->other_key);
  }

  static void TearDownTestSuite() {
    // SIGTERM is followed by waitpid, so the server is reaped before the temporary folder goes
    // away with the suite.
    if (suite && suite->server > 0) {
      ::kill(suite->server, SIGTERM);
      ::waitpid(suite->server, nullptr, 0);
    }
    delete suite;
    suite = nullptr;
  }

  static void start_server() {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    const fs::path pki = suite->dir->path() / "pki";
    std::vector<std::string> argv = {
        PYTHON3,  source("tests/updates/https_server.py"), "--root", suite->www.string(),
        "--cert", (pki / "server.pem").string(),           "--key",  (pki / "server.key").string()};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    // posix_spawn does no PATH search, so PYTHON3 must be a full path.
    int rc = posix_spawn(&suite->server, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    ASSERT_EQ(rc, 0);
    // The server prints its port once it listens.
    std::string line;
    pollfd p{fds[0], POLLIN, 0};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The line is read in chunks with one-second polls until it holds a newline or 30 s have
    // passed. A read of 0 or less means the server closed its stdout or exited.
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      if (::poll(&p, 1, 1000) <= 0) continue;
      char buf[64];
      ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    ASSERT_NE(line.find('\n'), std::string::npos) << "the test server did not start";
    // Only the text before the first newline is taken as the port.
    suite->base = "https://127.0.0.1:" + line.substr(0, line.find('\n'));
  }

 protected:
  void SetUp() override {
    // Every test gets its own case-N/opt/quorvel, so a failed test cannot leave a .quorvel.old or
    // an updated tree for the next one.
    parent = suite->dir->path() / ("case-" + std::to_string(++suite->counter)) / "opt";
    prefix = parent / "quorvel";
    make_tree(prefix, FAKE_QUORVEL_011);
    // The marker says 0.1.1 for this platform, matching the fake 0.1.1 program in the tree.
    write_text((prefix / kReleaseMarkerPath).string(),
               release_line("0.1.1", this_platform_key()) + "\n");
    before = quorvel::testing::snapshot(prefix);
  }

  // Every test's transfers go through the program's HTTPS client.
  gtk::SoupHttpsClient https;

  UpdaterSettings settings(const std::string& endpoint) {
    UpdaterSettings s;
    s.endpoint = endpoint;
    // The public key is passed as the Base64 of the whole .pub file.
    s.pubkey = encode_base64(read_text(suite->release_pub));
    s.running_version = "0.1.1";
    s.platform = std::string(this_platform_key());
    s.executable = (prefix / "bin/quorvel").string();
    s.transport.ca_file = suite->ca;
    // Short enough that the 1 byte/s server fails in seconds.
    s.transport.limits.low_speed_bytes = 1000;
    s.transport.limits.low_speed_time = std::chrono::seconds(2);
    s.transport.limits.connect_timeout = std::chrono::seconds(10);
    // 8 << 20 is 8388608 bytes, an 8 MiB cap on the package.
    s.max_package_bytes = 8 << 20;
    return s;
  }

  // One interactive check through the real updater; the dialog it shows.
  Dialog check(const std::string& endpoint) {
    // The old flow is destroyed before the dialogs it points to are replaced, so it never holds a
    // pointer to freed dialogs.
    flow.reset();
    dialogs = std::make_unique<RecordingDialogs>();
    UpdateFlowDeps deps;
    auto s = settings(endpoint);
    // The settings are copied into the factory, and each updater it makes gets the flow's stop
    // token.
    deps.make_updater = [this, s](std::stop_token stop) {
      auto current = s;
      current.transport.stop = std::move(stop);
      return make_network_updater(current, https);
    };
    deps.dialogs = dialogs.get();
    deps.restart = [this] { ++restarts; };
    deps.running_version = "0.1.1";
    flow = std::make_unique<UpdateFlow>(std::move(deps));
    // The dialogs are read right after the call returns, and exactly one is expected.
    flow->check_for_updates(true);
    auto calls = dialogs->calls();
    EXPECT_EQ(calls.size(), 1u);
    return calls.empty() ? Dialog{} : calls[0];
  }

  // Checks that the tree is unchanged byte for byte and that nothing such as .quorvel.old or a
  // temporary folder was left beside it.
  void expect_untouched() {
    EXPECT_EQ(quorvel::testing::snapshot(prefix), before);
    EXPECT_EQ(quorvel::testing::folder_names(parent), std::vector<std::string>{"quorvel"});
  }

  // The fake program prints its version, so this shows which release a start would run.
  std::string installed_version() {
    std::string out;
    EXPECT_EQ(run({(prefix / "bin/quorvel").string()}, &out), 0);
    return out;
  }

  fs::path parent, prefix;
  std::map<std::string, std::string> before;
  std::unique_ptr<RecordingDialogs> dialogs;
  int restarts = 0;
  // The last check's flow: a restart answer counts only while it exists.
  std::unique_ptr<UpdateFlow> flow;
};

TEST_F(UpdateOverHttps, NewerReleaseInstallsAndTheNextStartRunsIt) {
  ASSERT_EQ(installed_version(), "0.1.1\n");
  Dialog d = check(suite->base + "/files/r020/latest.json");
  EXPECT_TRUE(d.question);
  EXPECT_EQ(d.title, "Nieuwe versie beschikbaar");
  EXPECT_NE(d.message.find("Quorvel 0.2.0 staat klaar."), std::string::npos) << d.message;

  // The new version is already installed before any answer to the restart question is given.
  EXPECT_EQ(installed_version(), "0.2.0\n");
  EXPECT_EQ(read_text((prefix / kReleaseMarkerPath).string()),
            "quorvel 0.2.0 " + std::string(this_platform_key()) + "\n");
  // The old tree waits beside it until the new version starts.
  EXPECT_EQ(quorvel::testing::snapshot(parent / ".quorvel.old"), before);
  // The stored callback is run directly on the test thread; the restart counts only because flow
  // still exists.
  dialogs->answer()(true);
  EXPECT_EQ(restarts, 1);
  // Removing the previous install must leave only the quorvel folder in the parent.
  remove_previous_install((prefix / "bin/quorvel").string());
  EXPECT_EQ(quorvel::testing::folder_names(parent), std::vector<std::string>{"quorvel"});
}

TEST_F(UpdateOverHttps, RedirectsOverHttpsAreFollowed) {
  auto m = manifest_of("r020");
  // Both the manifest and the package are reached through the server's /redirect path.
  m["platforms"][std::string(this_platform_key())]["url"] =
      suite->base + "/redirect?to=" + package_url("r020");
  std::string manifest_url = publish(m);
  Dialog d = check(suite->base + "/redirect?to=" + manifest_url);
  EXPECT_EQ(d.title, "Nieuwe versie beschikbaar");
  EXPECT_EQ(installed_version(), "0.2.0\n");
}

TEST_F(UpdateOverHttps, SameOrOlderReleaseIsNoUpdate) {
  for (const char* release : {"r011", "r010"}) {
    SCOPED_TRACE(release);
    Dialog d = check(suite->base + "/files/" + release + "/latest.json");
    EXPECT_EQ(d.title, "Geen update");
    EXPECT_EQ(d.message, "Je gebruikt de nieuwste versie van Quorvel (0.1.1).");
    expect_untouched();
  }
}

TEST_F(UpdateOverHttps, FailedChecksChangeNothing) {
  const std::string key = std::string(this_platform_key());
  auto no_platform = manifest_of("r020");
  // Moves this platform's entry under a different key, so the manifest is valid but offers nothing
  // for this machine.
  no_platform["platforms"] = {{"linux-riscv64", no_platform["platforms"][key]}};
  auto not_semver = manifest_of("r020");
  not_semver["version"] = "0.2";
  const std::string http_base = "http://" + suite->base.substr(std::string("https://").size());
  const std::string manifest_url = suite->base + "/files/r020/latest.json";
  struct Case {
    const char* name;
    std::string endpoint;
  } cases[] = {
      {"manifest without this platform", publish(no_platform)},
      {"version that is not semver", publish(not_semver)},
      {"not JSON", publish_file("<html>maintenance</html>")},
      {"status 404", suite->base + "/status?code=404"},
      {"status 500", suite->base + "/status?code=500"},
      {"endless manifest", suite->base + "/endless"},
      {"manifest redirected to http",
       suite->base + "/redirect?to=" + http_base + "/files/r020/latest.json"},
      {"http endpoint", http_base + "/files/r020/latest.json"},
      {"nothing listening",
       "https://127.0.0.1:" + std::to_string(closed_port()) + "/desktop/latest.json"},
      {"certificate for another name",
       "https://localhost" + manifest_url.substr(manifest_url.rfind(':'))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Dialog d = check(c.endpoint);
    // Every failed check shows the same title, whatever the cause.
    EXPECT_EQ(d.title, kCheckFailed);
    expect_untouched();
  }
}

TEST_F(UpdateOverHttps, RefusedDownloadsChangeNothing) {
  const std::string key = std::string(this_platform_key());
  // Signatures are copied out of real release manifests. The mismatched cases then differ from a
  // valid release in one respect only.
  const std::string good_sig = manifest_of("r020")["platforms"][key]["signature"];
  const std::string old_sig = manifest_of("r010")["platforms"][key]["signature"];
  const std::string package = read_text(package_path("r020"));
  std::string flipped = package;
  // XOR with 0x01 flips the lowest bit of the middle byte; the size stays the same.
  flipped[flipped.size() / 2] ^= 0x01;
  const std::string truncated = package.substr(0, package.size() - 100);

  // The same package signed in minisign's legacy form.
  const fs::path legacy_copy = suite->dir->path() / "legacy.tar.gz";
  write_text(legacy_copy.string(), package);
  // Signed with the release key and the right trusted comment, so only the legacy form sets this
  // case apart.
  const std::string legacy_sig =
      sign(legacy_copy.string(), release_line("0.2.0", key), suite->release_key, /*legacy=*/true);

  // The package URL with its scheme changed to http, the same host and port.
  const std::string http_package =
      "http://" + package_url("r020").substr(std::string("https://").size());
  struct Case {
    const char* name;
    nlohmann::json manifest;
  } cases[] = {
      {"signed with another key", manifest_of("o020")},
      {"one flipped byte", manifest_for("0.2.0", publish_file(flipped), good_sig)},
      {"truncated package", manifest_for("0.2.0", publish_file(truncated), good_sig)},
      {"legacy signature", manifest_for("0.2.0", package_url("r020"), legacy_sig)},
      // The signed 0.1.0 package offered as 0.2.0: the rollback the unsigned
      // manifest would otherwise allow.
      {"older release under a newer version", manifest_for("0.2.0", package_url("r010"), old_sig)},
      {"signature of another package", manifest_for("0.2.0", package_url("r020"), old_sig)},
      {"signature not Base64", manifest_for("0.2.0", package_url("r020"), "not base64!")},
      {"http package URL", manifest_for("0.2.0", http_package, good_sig)},
      {"redirect to http",
       manifest_for("0.2.0", suite->base + "/redirect?to=" + http_package, good_sig)},
      {"package not found", manifest_for("0.2.0", suite->base + "/status?code=404", good_sig)},
      {"endless package", manifest_for("0.2.0", suite->base + "/endless", good_sig)},
      {"1 byte per second", manifest_for("0.2.0", suite->base + "/slow", good_sig)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Dialog d = check(publish(c.manifest));
    // Every refused download shows the same title and message, whatever the cause.
    EXPECT_EQ(d.title, kUpdateFailed);
    EXPECT_EQ(d.message, kDownloadFailed);
    expect_untouched();
  }
}

TEST_F(UpdateOverHttps, TricklingServerIsCutAtTheDeadlineAndALaterCheckWorks) {
  // The trickle stays above the speed floor, so only the overall deadline ends it.
  auto s = settings(suite->base + "/trickle");
  // min_deadline is 3 s, and the 2^40 bytes-per-second average makes no transfer fast enough to
  // extend it.
  s.transport.limits.min_deadline = std::chrono::seconds(3);
  s.transport.limits.min_average_bytes_per_second = std::size_t{1} << 40;
  std::string endpoint = s.endpoint;
  RecordingDialogs recorded;
  UpdateFlowDeps deps;
  // endpoint is captured by reference, so changing it later makes the next check of the same flow
  // use the new URL.
  deps.make_updater = [&](std::stop_token stop) {
    auto current = s;
    current.endpoint = endpoint;
    current.transport.stop = std::move(stop);
    return make_network_updater(current, https);
  };
  deps.dialogs = &recorded;
  deps.restart = [] {};
  deps.running_version = "0.1.1";
  UpdateFlow cut_flow(std::move(deps));

  const auto start = std::chrono::steady_clock::now();
  cut_flow.check_for_updates(true);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(recorded.calls().size(), 1u);
  EXPECT_EQ(recorded.calls()[0].title, kCheckFailed);
  // 2900 ms rather than 3 s leaves room for clock granularity; the upper bound shows the cut came
  // from the deadline and not from a much later limit.
  EXPECT_GE(took, std::chrono::milliseconds(2900));
  EXPECT_LT(took, std::chrono::seconds(30));
  // After the cut no update is in progress, so the same flow accepts the next check.
  EXPECT_FALSE(cut_flow.update_in_progress());
  expect_untouched();

  endpoint = suite->base + "/files/r020/latest.json";
  cut_flow.check_for_updates(true);
  ASSERT_EQ(recorded.calls().size(), 2u);
  EXPECT_EQ(recorded.calls()[1].title, "Nieuwe versie beschikbaar");
  EXPECT_EQ(installed_version(), "0.2.0\n");
}

TEST_F(UpdateOverHttps, AStopRequestEndsATransferAtOnce) {
  // The trickle would hold the transfer until its 60 s deadline; a stop (the
  // shell quitting) ends it long before, with an error.
  auto s = settings(suite->base + "/trickle");
  std::stop_source stop;
  s.transport.stop = stop.get_token();
  const auto start = std::chrono::steady_clock::now();
  // The stop may be requested before or during the transfer; either way get must return without a
  // body.
  std::jthread quitting([&] { stop.request_stop(); });
  auto body = https.get(s.endpoint, s.max_manifest_bytes, s.transport);
  EXPECT_FALSE(body);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST_F(UpdateOverHttps, HostilePackagesAreNotInstalled) {
  const std::string key = std::string(this_platform_key());
  // Every package holds the top folder quorvel-0.2.0-<platform>/ with the program, a desktop file
  // and a release marker for 0.2.0; each case adds one entry.
  const std::string top = "quorvel-0.2.0-" + key + "/";
  const std::string program = read_text(FAKE_QUORVEL_020);
  const std::string outside = (suite->dir->path() / "escaped").string();
  auto tree = [&](std::vector<quorvel::testing::TarEntry> extra) {
    using quorvel::testing::TarEntry;
    std::vector<TarEntry> e = {
        {top, TarEntry::Dir, "", "", 0755},
        {top + "bin/quorvel", TarEntry::File, program, "", 0755},
        {top + "share/applications/nl.quorvel.desktop.desktop", TarEntry::File,
         "[Desktop Entry]\n"},
        {top + "share/quorvel/release", TarEntry::File, release_line("0.2.0", key) + "\n"},
    };
    e.insert(e.end(), extra.begin(), extra.end());
    return e;
  };
  using quorvel::testing::TarEntry;
  struct Case {
    const char* name;
    std::vector<TarEntry> entries;
  } cases[] = {
      {"entry with ../", tree({{top + "../escaped", TarEntry::File, "x"}})},
      {"absolute entry", tree({{outside, TarEntry::File, "x"}})},
      {"fifo", tree({{top + "share/quorvel/pipe", TarEntry::Fifo}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh file name per case, so the signature written beside it never belongs to an earlier
    // package.
    const fs::path pkg =
        suite->dir->path() / ("hostile-" + std::to_string(++suite->counter) + ".tar.gz");
    auto bytes = quorvel::testing::make_tar_gz(c.entries);
    write_text(pkg.string(), std::string(bytes.begin(), bytes.end()));
    // Properly signed by the release key: only the installer stands in the way.
    const std::string sig = sign(pkg.string(), release_line("0.2.0", key), suite->release_key);
    // Both the package and a manifest pointing at it are published under fresh names.
    Dialog d = check(publish(manifest_for("0.2.0", publish_file(read_text(pkg.string())), sig)));
    EXPECT_EQ(d.title, kUpdateFailed);
    EXPECT_EQ(d.message, kInstallFailed);
    expect_untouched();
    // symlink_status also catches a link created at that path, even one that points nowhere.
    EXPECT_FALSE(fs::exists(fs::symlink_status(outside)));
  }
}

}  // namespace
}  // namespace quorvel::updates
