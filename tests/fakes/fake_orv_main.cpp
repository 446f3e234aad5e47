// `fake-orv`: plays the agent platform's command-line program for tests and
// benchmarks. Configured by the directory named in FAKE_ORV_DIR; see
// fakes/fake_orv.hpp for its files.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "fakes/fake_orv.hpp"

namespace fs = std::filesystem;
using tess::fakes::fake_orv_frame_line;
using tess::fakes::fake_orv_op;

namespace {

// Reads the whole file as bytes; a missing or unreadable file gives an empty string, so an absent
// send.out or drive-poll.sticky prints nothing.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Splits at newlines and drops empty lines, so blank lines and a final newline in a batch never
// become output lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// Every queued batch under `sub`, oldest first, each removed once read.
std::vector<std::string> take_queued(const fs::path& dir) {
  // Only ".lines" files count, and sorting the paths gives name order, which is the order batches
  // come out in. The error code turns a missing directory into an empty result instead of an
  // exception.
  std::vector<fs::path> batches;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec))
    if (entry.path().extension() == ".lines") batches.push_back(entry.path());
  std::sort(batches.begin(), batches.end());
  std::vector<std::string> lines;
  for (const auto& batch : batches) {
    for (auto& line : lines_of(read_file(batch))) lines.push_back(std::move(line));
    // Each batch is removed once read, so only one call hands it out; a removal that fails is
    // ignored.
    fs::remove(batch, ec);
  }
  return lines;
}

void append_record(const fs::path& dir, const std::vector<std::string>& args, const std::string& input) {
  // One JSON object per record line; the replace handler substitutes invalid UTF-8 in arguments or
  // input instead of throwing, so any call can be recorded.
  const nlohmann::json record = {{"argv", args}, {"stdin", input}};
  const std::string line = record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  // The log is reopened with O_APPEND on every call, so records from several fake-orv processes
  // all go to the end of the same file. When it cannot be opened, the call goes unrecorded but is
  // still answered.
  const int fd = ::open((dir / "calls.jsonl").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  (void)!::write(fd, line.data(), line.size());
  ::close(fd);
}

// The value after the first occurrence of `name`; e.g. {"poll", "--link", "abc"} gives "abc". A
// flag in last position, with no value after it, counts as absent.
std::string flag(const std::vector<std::string>& args, const std::string& name) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == name) return args[i + 1];
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  const char* dir_env = std::getenv(tess::fakes::kFakeOrvDirVar);
  if (dir_env == nullptr || *dir_env == '\0') {
    std::fprintf(stderr, "fake-orv: %s is not set\n", tess::fakes::kFakeOrvDirVar);
    return 70;
  }
  const fs::path dir = dir_env;
  const std::vector<std::string> args(argv + 1, argv + argc);
  // The input is read before anything else, so the caller can write all of it before the fake
  // answers or exits.
  const std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  // The call is logged before the op is checked, so unknown calls and configured failures also
  // appear in calls.jsonl.
  append_record(dir, args, input);

  const std::string op = fake_orv_op(args);
  if (op.empty()) {
    std::fprintf(stderr, "fake-orv: unknown call\n");
    return 64;
  }

  const fs::path failure = dir / "fail" / (op + ".json");
  if (fs::exists(failure)) {
    // Parsing without exceptions gives a discarded value for bad JSON; that fails is_object, and
    // the op then answers normally.
    const auto failure_def = nlohmann::json::parse(read_file(failure), nullptr, false);
    if (failure_def.is_object()) {
      const std::string match = failure_def.value("match", "");
      // An empty or absent "match" fails every call of the op; otherwise only calls with an
      // argument exactly equal to it fail, and "exit" defaults to 1.
      if (match.empty() || std::find(args.begin(), args.end(), match) != args.end()) {
        std::cout << failure_def.value("stdout", "") << std::flush;
        std::cerr << failure_def.value("stderr", "") << std::flush;
        return failure_def.value("exit", 1);
      }
    }
  }

  if (op == "poll") {
    const std::string link = flag(args, "--link");
    for (const auto& line : take_queued(dir / "poll")) std::cout << fake_orv_frame_line(link, line) << '\n';
  } else if (op == "drive-poll") {
    // Queued lines come first and are consumed; the sticky lines follow on every call and are
    // never removed.
    for (const auto& line : take_queued(dir / "drive-poll")) std::cout << line << '\n';
    for (const auto& line : lines_of(read_file(dir / "drive-poll.sticky"))) std::cout << line << '\n';
  } else if (op == "endpoint-digest") {
    const fs::path digest = dir / "digest.json";
    std::cout << (fs::exists(digest) ? read_file(digest) : std::string(R"({"turns":[]})"));
  } else if (op == "send") {
    std::cout << read_file(dir / "send.out");
  }
  // Ops with no output of their own (bind-shell, emit, shell-rename) just exit 0 once recorded.
  std::cout << std::flush;
  return 0;
}
