/*
 * Builds argument lists for the orv command-line program, runs each one as a single child process
 * through the injected runner, and turns the outcomes into results. Every public call goes through
 * run, which puts the program first, decodes both output streams lossily and records the exit code
 * or signal. The adapter operations share a fixed prefix supplied by adapter_call. A value that
 * would begin with '-' is refused with an error, or silently skipped by calls that return no
 * error.
 */
#include "orv/orv_client.hpp"

#include <fmt/format.h>

#include <utility>

#include "core/text.hpp"

namespace tess::orv {
namespace {

// These are the leading arguments of every adapter operation; adapter_call copies them before
// appending the operation.
constexpr const char* kAdapter[] = {"api", "--adapter", "tessary"};

// Refuses a value the program would read as an option.
Status refuse_option_like(std::string_view what, const std::string& value) {
  // An empty value passes, because reads_as_option needs a leading '-'.
  if (!reads_as_option(value)) return {};
  return fail(Error("it begins with '-' and would be read as an option")
                  .wrap(fmt::format("refusing to pass {} '{}' to orv", what, value)));
}

std::string trimmed(std::string_view s) { return std::string(text::trim(s)); }

// A non-zero exit: the child's trimmed stderr under the operation's phrase.
tl::unexpected<Error> exited_with(std::string phrase, std::string_view stderr_text) {
  // Unlike shell_rename, a blank stderr here is kept as an empty cause and not replaced by the
  // exit status.
  return fail(Error(trimmed(stderr_text)).wrap(std::move(phrase)));
}

}  // namespace

std::string resolve_orv_bin(const std::optional<std::string>& flag_value, const Environment& environment) {
  if (flag_value) return *flag_value;
  if (auto value = environment.get("ORV_BIN"); value && text::is_valid_utf8(*value)) return *value;
  return "orv";
}

bool reads_as_option(std::string_view value) { return !value.empty() && value.front() == '-'; }

OrvClient::OrvClient(std::string bin, std::string link, std::string id, ProcessRunner& runner)
    : bin_(std::move(bin)), link_(std::move(link)), id_(std::move(id)), runner_(&runner) {}

Result<OrvClient::Run> OrvClient::run(std::vector<std::string> args, std::string stdin_data) const {
  ProcessRequest request;
  // argv[0] is the program path, followed by the caller's arguments moved in their original order.
  request.argv.reserve(args.size() + 1);
  request.argv.push_back(bin_);
  for (auto& arg : args) request.argv.push_back(std::move(arg));
  request.stdin_data = std::move(stdin_data);

  // Only a failure to start is an error. A non-zero exit or a signal comes back as a Run with
  // success false.
  TRY_ASSIGN(const ProcessResult result, context(runner_->run(request), fmt::format("spawn {}", bin_)));
  Run run;
  run.success = result.success();
  // A signal takes precedence over the exit code in the status text: signal 9 gives "signal: 9"
  // whatever exit_code holds.
  run.status =
      result.signal != 0 ? fmt::format("signal: {}", result.signal) : fmt::format("exit code: {}", result.exit_code);
  run.out = text::decode_utf8_lossy(result.stdout_data);
  run.err = text::decode_utf8_lossy(result.stderr_data);
  return run;
}

std::vector<std::string> OrvClient::adapter_call(const char* op, bool with_id) const {
  std::vector<std::string> args(std::begin(kAdapter), std::end(kAdapter));
  args.emplace_back(op);
  if (with_id) args.push_back(id_);
  return args;
}

Status OrvClient::bind_shell() const {
  // The id is not passed here, so only the link goes in, after --link, and no option check is
  // made.
  auto args = adapter_call("bind-shell", false);
  args.insert(args.end(), {"--link", link_});
  TRY_ASSIGN(const Run r, run(std::move(args)));
  if (!r.success) return exited_with("bind-shell failed", r.err);
  return {};
}

std::string OrvClient::poll_frames() const {
  // An option-like id gives the same empty text as a failed run, so callers cannot tell the two
  // apart.
  if (reads_as_option(id_)) return {};
  auto args = adapter_call("poll", true);
  args.insert(args.end(), {"--link", link_});
  auto r = run(std::move(args));
  // Spawn errors and non-zero exits both collapse to empty output, and a failing run's stdout is
  // dropped.
  return r && r->success ? std::move(r->out) : std::string();
}

std::string OrvClient::drive_poll() const {
  if (reads_as_option(id_)) return {};
  auto args = adapter_call("drive-poll", true);
  args.insert(args.end(), {"--link", link_});
  auto r = run(std::move(args));
  return r && r->success ? std::move(r->out) : std::string();
}

void OrvClient::emit_event(const std::string& text) const {
  // An option-like id or text drops the event without running anything and without reporting an
  // error.
  if (reads_as_option(id_) || reads_as_option(text)) return;
  auto args = adapter_call("emit", true);
  args.insert(args.end(), {text, "--type", "event", "--link", link_});
  (void)run(std::move(args));
}

Result<std::string> OrvClient::send_message(const std::string& to, const std::string& body,
                                            const std::vector<std::string>& extra) const {
  // Both are checked before running. The body travels on stdin, and `extra` is appended unchecked.
  TRY(refuse_option_like("endpoint", to));
  TRY(refuse_option_like("instance id", id_));
  std::vector<std::string> args{"send", to, "--from", id_};
  args.insert(args.end(), extra.begin(), extra.end());
  TRY_ASSIGN(const Run r, run(std::move(args), body));
  if (!r.success) return exited_with(fmt::format("send to {} failed", to), r.err);
  return trimmed(r.out);
}

Result<std::string> OrvClient::send_plain(const std::string& to, const std::string& body) const {
  return send_message(to, body, {});
}

Result<std::string> OrvClient::send_active_only(const std::string& to, const std::string& body) const {
  return send_message(to, body, {"--active-only"});
}

Result<std::string> OrvClient::endpoint_digest(const std::string& endpoint, std::optional<std::uint64_t> cursor) const {
  TRY(refuse_option_like("endpoint", endpoint));
  std::vector<std::string> args{"endpoint", "digest", endpoint, "--json"};
  // --after is added only when a cursor is present. Zero is still sent: cursor 0 adds `--after 0`.
  if (cursor) args.insert(args.end(), {"--after", std::to_string(*cursor)});
  TRY_ASSIGN(Run r, run(std::move(args)));
  if (!r.success) return exited_with(fmt::format("endpoint digest {} failed", endpoint), r.err);
  return std::move(r.out);
}

Status OrvClient::shell_rename(const std::string& name, const std::string& owner) const {
  TRY(refuse_option_like("instance id", id_));
  TRY(refuse_option_like("name", name));
  TRY(refuse_option_like("endpoint", owner));
  TRY_ASSIGN(const Run r, run({"shell", "rename", id_, name, "--owner", owner}));
  if (r.success) return {};
  std::string err = trimmed(r.err);
  // A blank stderr falls back to the status text, for example "orv shell rename exited exit code:
  // 2".
  if (err.empty()) return fail("orv shell rename exited " + r.status);
  return fail(std::move(err));
}

}  // namespace tess::orv
