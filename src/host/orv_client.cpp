/*
 * Wraps the `orv` program. Each method builds an argument vector, runs bin_ through the shared
 * ProcessRunner (optionally with stdin) and turns the exit status and decoded output into a
 * result. Adapter calls of the form `api --adapter tessary OP [ID] --link LINK` bind the shell,
 * poll frames, poll activity and emit events. Plain subcommands send messages, fetch endpoint
 * digests and rename the shell. Values starting with '-' are never passed on: polls and events go
 * quiet, while sends and renames return the refusal as an error.
 */
#include "host/orv_client.hpp"

#include <fmt/format.h>
#include <stdlib.h>

#include <utility>

#include "core/text.hpp"

namespace tess::host {
namespace {

// The fixed prefix of every adapter call; adapter_call appends the operation and, when asked, the
// instance id.
constexpr const char* kAdapter[] = {"api", "--adapter", "tessary"};

// Why a value may not be passed to the program, or none when it may.
std::optional<std::string> refuse_option_like(std::string_view what, const std::string& value) {
  if (!reads_as_option(value)) return std::nullopt;
  return fmt::format("refusing to pass {} '{}' to orv: it begins with '-' and would be read as an option", what,
                     value);
}

std::string trimmed(std::string_view s) { return std::string(text::trim(s)); }

}  // namespace

// An explicit flag wins even when it is empty. ORV_BIN is used only when it is valid UTF-8;
// otherwise the bare name "orv" is run.
std::string resolve_orv_bin(const std::optional<std::string>& flag_value,
                            const std::function<std::optional<std::string>(const std::string&)>& getenv) {
  if (flag_value) return *flag_value;
  if (auto value = getenv("ORV_BIN"); value && text::is_valid_utf8(*value)) return *value;
  return "orv";
}

std::string resolve_orv_bin(const std::optional<std::string>& flag_value) {
  return resolve_orv_bin(flag_value, [](const std::string& name) -> std::optional<std::string> {
    const char* value = ::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  });
}

// A lone "-" counts as an option; an empty string does not.
bool reads_as_option(std::string_view value) { return !value.empty() && value.front() == '-'; }

// A null runner falls back to a SystemProcessRunner of its own, so runner_ is never null
// afterwards.
OrvClient::OrvClient(std::string bin, std::string link, std::string id, std::shared_ptr<ProcessRunner> runner)
    : bin_(std::move(bin)),
      link_(std::move(link)),
      id_(std::move(id)),
      runner_(runner ? std::move(runner) : std::make_shared<SystemProcessRunner>()) {}

// argv[0] is bin_, followed by the moved-in arguments. A spawn failure returns only spawn_error;
// otherwise the status, success flag and both streams are filled in.
OrvClient::Run OrvClient::run(std::vector<std::string> args, std::string stdin_data) const {
  ProcessRequest request;
  request.argv.reserve(args.size() + 1);
  request.argv.push_back(bin_);
  for (auto& arg : args) request.argv.push_back(std::move(arg));
  request.stdin_data = std::move(stdin_data);

  Run run;
  auto result = runner_->run(request);
  if (!result) {
    run.spawn_error = fmt::format("spawn {}: {}", bin_, result.error().full());
    return run;
  }
  run.success = result->success();
  // A child killed by signal 9 reads "signal: 9"; otherwise the exit status is used, e.g. "exit
  // code: 1".
  run.status = result->signal != 0 ? fmt::format("signal: {}", result->signal)
                                   : fmt::format("exit code: {}", result->exit_code);
  // Output is decoded lossily, so invalid UTF-8 from orv degrades the text instead of failing the
  // call.
  run.out = text::decode_utf8_lossy(result->stdout_data);
  run.err = text::decode_utf8_lossy(result->stderr_data);
  return run;
}

std::vector<std::string> OrvClient::adapter_call(const char* op, bool with_id) const {
  std::vector<std::string> args(std::begin(kAdapter), std::end(kAdapter));
  args.emplace_back(op);
  if (with_id) args.push_back(id_);
  return args;
}

// Binding passes no instance id, only the link; a failed run is reported with orv's trimmed
// stderr.
std::optional<std::string> OrvClient::bind_shell() const {
  auto args = adapter_call("bind-shell", false);
  args.insert(args.end(), {"--link", link_});
  const Run r = run(std::move(args));
  if (r.spawn_error) return r.spawn_error;
  if (!r.success) return "bind-shell failed: " + trimmed(r.err);
  return std::nullopt;
}

// A refused id, a spawn failure and a non-zero exit all give an empty string, which reads as "no
// frames" until the next poll.
std::string OrvClient::poll_frames() const {
  if (reads_as_option(id_)) return {};
  auto args = adapter_call("poll", true);
  args.insert(args.end(), {"--link", link_});
  Run r = run(std::move(args));
  return r.success ? std::move(r.out) : std::string();
}

std::string OrvClient::drive_poll() const {
  if (reads_as_option(id_)) return {};
  auto args = adapter_call("drive-poll", true);
  args.insert(args.end(), {"--link", link_});
  Run r = run(std::move(args));
  return r.success ? std::move(r.out) : std::string();
}

// Fire-and-forget: the text goes in as a positional argument, so an event text starting with '-'
// is dropped, and the run's outcome is discarded.
void OrvClient::emit_event(const std::string& text) const {
  if (reads_as_option(id_) || reads_as_option(text)) return;
  auto args = adapter_call("emit", true);
  args.insert(args.end(), {text, "--type", "event", "--link", link_});
  (void)run(std::move(args));
}

// The body goes through stdin, so it may begin with '-'. The extra flags follow `--from ID`, and
// the reply is orv's trimmed stdout.
OrvOutcome OrvClient::send_message(const std::string& to, const std::string& body,
                                   const std::vector<std::string>& extra) const {
  if (auto refused = refuse_option_like("endpoint", to)) return tl::unexpected(std::move(*refused));
  if (auto refused = refuse_option_like("instance id", id_)) return tl::unexpected(std::move(*refused));
  std::vector<std::string> args{"send", to, "--from", id_};
  args.insert(args.end(), extra.begin(), extra.end());
  const Run r = run(std::move(args), body);
  if (r.spawn_error) return tl::unexpected(*r.spawn_error);
  if (!r.success) return tl::unexpected(fmt::format("send to {} failed: {}", to, trimmed(r.err)));
  return trimmed(r.out);
}

OrvOutcome OrvClient::send_plain(const std::string& to, const std::string& body) const {
  return send_message(to, body, {});
}

OrvOutcome OrvClient::send_active_only(const std::string& to, const std::string& body) const {
  return send_message(to, body, {"--active-only"});
}

OrvOutcome OrvClient::endpoint_digest(const std::string& endpoint, std::optional<std::uint64_t> cursor) const {
  if (auto refused = refuse_option_like("endpoint", endpoint)) return tl::unexpected(std::move(*refused));
  std::vector<std::string> args{"endpoint", "digest", endpoint, "--json"};
  // With a cursor of 17 the call becomes `endpoint digest E --json --after 17`. Without one, no
  // --after is passed.
  if (cursor) args.insert(args.end(), {"--after", std::to_string(*cursor)});
  Run r = run(std::move(args));
  if (r.spawn_error) return tl::unexpected(*r.spawn_error);
  if (!r.success) return tl::unexpected(fmt::format("endpoint digest {} failed: {}", endpoint, trimmed(r.err)));
  // The digest is returned untrimmed, as the JSON orv printed.
  return std::move(r.out);
}

std::optional<std::string> OrvClient::shell_rename(const std::string& name, const std::string& owner) const {
  if (auto refused = refuse_option_like("instance id", id_)) return refused;
  if (auto refused = refuse_option_like("name", name)) return refused;
  if (auto refused = refuse_option_like("endpoint", owner)) return refused;
  const Run r = run({"shell", "rename", id_, name, "--owner", owner});
  if (r.spawn_error) return r.spawn_error;
  if (r.success) return std::nullopt;
  std::string err = trimmed(r.err);
  // With empty stderr the status text stands in, e.g. "orv shell rename exited exit code: 3".
  if (err.empty()) return "orv shell rename exited " + r.status;
  return err;
}

}  // namespace tess::host
