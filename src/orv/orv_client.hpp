#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/environment.hpp"
#include "core/error.hpp"
#include "core/process.hpp"

// The agent platform's command-line program, one child process per call.
namespace tess::orv {

// Picks the `orv` program: the `--orv` value when given (even empty), else
// `ORV_BIN` when set to valid UTF-8 (even empty), else "orv".
std::string resolve_orv_bin(const std::optional<std::string>& flag_value, const Environment& environment);

// True for a value that `orv` would take for an option ("-x", "--x"). Such a
// value is never handed to the program as an endpoint, id or name.
bool reads_as_option(std::string_view value);

// The program, this instance's link and its endpoint id, over a process runner
// that outlives every copy; copied freely. Every call waits for its child, has
// no time limit and never retries; once the child has exited, normally or
// not, the runner kills whatever it left in its process group
// (SystemProcessRunner). Standard input is fed only by `send`; the
// other calls get an empty, closed one. Output is decoded as UTF-8 with every
// invalid sequence replaced by U+FFFD.
//
// A failure's full() text is what callers report: "spawn {bin}: {cause}" when
// the program cannot start, "refusing to pass {what} '{value}' to orv: it
// begins with '-' and would be read as an option" for a value the program would
// read as an option (nothing is run), else the operation's own text below.
class OrvClient {
 public:
  OrvClient(std::string bin, std::string link, std::string id, ProcessRunner& runner);

  const std::string& bin() const { return bin_; }
  const std::string& link() const { return link_; }
  const std::string& id() const { return id_; }

  // `api --adapter tessary bind-shell --link L`; on a non-zero exit
  // "bind-shell failed: {trimmed stderr}".
  Status bind_shell() const;
  // `api --adapter tessary poll ID --link L`: the whole output, untrimmed; the
  // empty text when the program cannot start or exits non-zero.
  std::string poll_frames() const;
  // `api --adapter tessary drive-poll ID --link L`, read like `poll_frames`.
  std::string drive_poll() const;
  // `api --adapter tessary emit ID TEXT --type event --link L`; the outcome is ignored.
  void emit_event(const std::string& text) const;
  // `send TO --from ID [extra...]` with BODY on standard input: the trimmed
  // output; on a non-zero exit "send to {TO} failed: {trimmed stderr}".
  Result<std::string> send_message(const std::string& to, const std::string& body,
                                   const std::vector<std::string>& extra) const;
  Result<std::string> send_plain(const std::string& to, const std::string& body) const;
  Result<std::string> send_active_only(const std::string& to, const std::string& body) const;
  // `endpoint digest ENDPOINT --json [--after N]`: the whole output, untrimmed;
  // on a non-zero exit "endpoint digest {ENDPOINT} failed: {trimmed stderr}".
  Result<std::string> endpoint_digest(const std::string& endpoint, std::optional<std::uint64_t> cursor) const;
  // `shell rename ID NAME --owner OWNER`; on a non-zero exit the trimmed
  // stderr, or "orv shell rename exited {status}" when stderr is blank.
  Status shell_rename(const std::string& name, const std::string& owner) const;

 private:
  struct Run {
    bool success = false;
    std::string status;  // "exit code: N" or "signal: N"
    std::string out;
    std::string err;
  };
  // The child's outcome, or "spawn {bin}: {cause}" when it cannot start.
  Result<Run> run(std::vector<std::string> args, std::string stdin_data = {}) const;
  std::vector<std::string> adapter_call(const char* op, bool with_id) const;

  std::string bin_;
  std::string link_;
  std::string id_;
  ProcessRunner* runner_;
};

}  // namespace tess::orv
