#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The agent platform's `orv` program as tests need it. The `fake-orv`
// executable keeps everything in one directory named by FAKE_ORV_DIR:
//
//   calls.jsonl          every call, one JSON object a line: {"argv": [...], "stdin": "..."}
//                        (argv without the program's own name)
//   poll/*.lines         frame lines for `poll`, handed out once, files in name order;
//                        each line is the element text, signed by the fake with the
//                        `--link` of its own command line. A line may begin with
//                        switches: "!badsig " (signed with another key), "!upper "
//                        (upper-case hex), "!trailing " (trailing spaces after the
//                        element), "!raw " (the rest of the line as is, unsigned)
//   drive-poll/*.lines   activity lines for `drive-poll`, handed out once, unsigned
//   drive-poll.sticky    activity lines handed out by every `drive-poll`
//   digest.json          printed by every `endpoint digest` (none: {"turns":[]})
//   send.out             printed by every successful `send`
//   fail/{op}.json       {"exit": N, "stderr": "...", "stdout": "...", "match": "..."}:
//                        the operation prints both texts and exits with N; with
//                        "match", only calls having that exact argument fail.
//                        Ops: bind-shell poll drive-poll emit send endpoint-digest shell-rename
//
// `send` (like every call) reads its standard input to the end before answering.
namespace tess::fakes {

inline constexpr const char* kFakeOrvDirVar = "FAKE_ORV_DIR";

// The lowercase hex HMAC-SHA-256 of `signed_text` under SHA-256(`link`),
// computed here with libcrypto directly, independently of the program's code.
std::string fake_orv_signature(std::string_view link, std::string_view signed_text);

// One prepared `poll` line as the fake hands it out for `link`.
std::string fake_orv_frame_line(std::string_view link, std::string_view prepared);

struct OrvCall {
  std::vector<std::string> argv;
  std::string stdin_data;
  // "bind-shell", "poll", "drive-poll", "emit", "send", "endpoint-digest", "shell-rename" or "".
  std::string op() const;
};

// The operation named by a command line (without the program name), or "".
std::string fake_orv_op(const std::vector<std::string>& argv);

// The test side of a fake-orv directory.
class FakeOrvDir {
 public:
  explicit FakeOrvDir(std::filesystem::path dir);

  const std::filesystem::path& dir() const { return dir_; }

  // Each call adds one batch; a poll hands out every batch waiting.
  void queue_frames(const std::vector<std::string>& prepared_lines);
  void queue_activity(const std::vector<std::string>& lines);
  void set_sticky_activity(const std::vector<std::string>& lines);
  void set_digest(const std::string& json);
  void set_send_output(const std::string& text);
  void fail(const std::string& op, int exit_code, const std::string& stderr_text, const std::string& stdout_text = "",
            const std::optional<std::string>& match = std::nullopt);
  void clear_failure(const std::string& op);

  // Every complete record so far, in call order.
  std::vector<OrvCall> calls() const;
  std::vector<OrvCall> calls_of(const std::string& op) const;
  // Polls the record until `done` holds, at most `limit`; the last calls seen.
  // The default limit only bounds a failure, with a wide margin for a loaded machine.
  std::vector<OrvCall> wait_for(const std::function<bool(const std::vector<OrvCall>&)>& done,
                                std::chrono::milliseconds limit = std::chrono::seconds(60)) const;

 private:
  void write_atomically(const std::filesystem::path& path, const std::string& text);
  void queue(const char* sub, const std::vector<std::string>& lines);

  std::filesystem::path dir_;
  int batches_ = 0;
};

}  // namespace tess::fakes
