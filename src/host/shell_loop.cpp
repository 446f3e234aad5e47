/*
 * Runs a bound shell instance. run_shell_instance binds through orv, assembles the shell context
 * and tag scanner, announces the instance, then hands everything to ShellLoop, which loops
 * forever. Each pass answers signed frames and sends expiry notices for pending confirmations.
 * Every kPassesPerActivityCheck passes it also reads activity reports to decide whether to scan
 * the owner's endpoint digest for tags. handle_frame and check_activity share the quiet_,
 * heartbeat_ and idle_edge_ flags: an idle report forces one scan and turns quiet on, and a frame
 * or busy report turns it off.
 */
#include "host/shell_loop.hpp"

#include <fmt/format.h>

#include <ostream>
#include <utility>

#include "core/text.hpp"
#include "host/instance.hpp"
#include "host/setup_bindings.hpp"
#include "shell/staging.hpp"
#include "shell/structured.hpp"
#include "shell/verbs/daemon.hpp"

namespace tess::host {
namespace {

// The non-blank lines of a poll's output, in order.
std::vector<std::string_view> lines_of(std::string_view output) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start <= output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    const std::string_view line = output.substr(start, end - start);
    if (!text::trim(line).empty()) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

}  // namespace

// Only the first occurrence counts, and the next word is taken as is: {"--orv", "--perch"} gives
// "--perch" for --orv, and a trailing flag gives none.
std::optional<std::string> flag_value(const std::vector<std::string>& args, std::string_view flag) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != flag) continue;
    if (i + 1 < args.size()) return args[i + 1];
    return std::nullopt;
  }
  return std::nullopt;
}

ShellLoop::ShellLoop(orv::OrvClient platform, FrameKey key, shell::ShellContext context, TagScanner scanner,
                     Clock& clock, std::ostream& err)
    : orv_(std::move(platform)),
      key_(key),
      context_(std::move(context)),
      scanner_(std::move(scanner)),
      clock_(clock),
      err_(err) {}

void ShellLoop::run_forever() {
  for (;;) {
    run_pass();
    clock_.sleep(kPassPause);
  }
}

// The counter is incremented before the modulo, so the first activity check comes on pass
// kPassesPerActivityCheck, not on the first pass.
void ShellLoop::run_pass() {
  handle_frames();
  const std::uint64_t now = unix_seconds(clock_.now());
  send_expiry_notices(now);
  ++passes_;  // wraps after 2^32 passes (some 34 years), which keeps the cadence intact
  if (passes_ % kPassesPerActivityCheck == 0) check_activity(now);
}

// A sender starting with '-' could never be replied to through orv, so its frame or report is
// dropped with a note on err_.
bool ShellLoop::usable_sender(const std::string& sender, std::string_view what) {
  if (!orv::reads_as_option(sender)) return true;
  err_ << fmt::format(
              "tessary: ignoring {} from '{}': an endpoint beginning with '-' would be read by orv as an option", what,
              sender)
       << '\n'
       << std::flush;
  return false;
}

void ShellLoop::handle_frames() {
  const std::string output = orv_.poll_frames();
  for (const std::string_view line : lines_of(output)) {
    auto frame = parse_frame(line, key_);
    if (!frame) continue;  // forged, damaged or of an unknown kind: dropped without a trace
    if (!usable_sender(frame_sender(*frame), "frame")) continue;
    handle_frame(*frame);
  }
}

// A close frame gets no reply and leaves the owner and the quiet state untouched.
void ShellLoop::handle_frame(const ShellFrame& frame) {
  if (const auto* close = std::get_if<ShellClose>(&frame)) {
    // Everything is already on disk; the platform may end the process at any time.
    orv_.emit_event(
        fmt::format("shell_close from {} ({}) — state persisted, ready for teardown", close->from, close->body));
    return;
  }
  const std::string& sender = frame_sender(frame);
  note_owner(scanner_, sender);

  std::string answer;
  if (const auto* text_frame = std::get_if<ShellText>(&frame)) {
    answer = shell::run_payload(context_, text_frame->body, sender);
  } else if (const auto* command = std::get_if<ShellCommand>(&frame)) {
    answer = shell::run_shell_command(context_, command->op, command->args, sender);
  } else if (const auto* file = std::get_if<ShellFile>(&frame)) {
    answer = shell::stage_attachment(context_, file->path, file->xfer_id, file->body, sender);
  }

  // A failed reply is reported twice, on err_ and as a platform event; the frame is not retried.
  if (auto sent = orv_.send_plain(sender, answer); !sent) {
    err_ << "tessary: " << sent.error().full() << '\n' << std::flush;
    orv_.emit_event(fmt::format("error: reply to {} failed: {}", sender, sent.error().full()));
  }
  // Any answered frame ends quiet mode, so the next activity check scans as Ticking.
  quiet_ = false;
  heartbeat_ = 0;
}

void ShellLoop::send_expiry_notices(std::uint64_t now) {
  if (!scanner_.state.owner) return;
  // The owner is copied before expire_pending_confirms, which receives the scanner itself.
  const std::string owner = *scanner_.state.owner;
  for (const auto& notice : expire_pending_confirms(scanner_, now)) {
    if (auto sent = orv_.send_plain(owner, notice); !sent)
      err_ << fmt::format("tessary: confirm expiry notice to {} failed: {}", owner, sent.error().full()) << '\n'
           << std::flush;
  }
}

void ShellLoop::check_activity(std::uint64_t now) {
  const std::string output = orv_.drive_poll();
  for (const std::string_view line : lines_of(output)) {
    const auto event = parse_activity(line);
    if (!event || !usable_sender(event->from, "activity report")) continue;
    note_owner(scanner_, event->from);
    const Activity state = event->idle ? Activity::Idle : Activity::Busy;
    // A report is skipped only when its state matches and its since is not newer. After idle/100,
    // idle/100 is skipped, while idle/120 or busy/100 is taken.
    if (last_activity_ && event->since <= last_since_ && state == *last_activity_) continue;  // nothing new
    last_activity_ = state;
    last_since_ = event->since;
    if (event->idle) {
      idle_edge_ = true;
    } else {
      quiet_ = false;
      heartbeat_ = 0;
    }
  }

  // Returning here leaves idle_edge_ set, so the edge is still pending once an owner is known.
  if (!scanner_.state.owner) return;  // an idle edge waits for an owner
  const std::string owner = *scanner_.state.owner;

  // With N = kChecksPerHeartbeat, an idle edge scans and resets the count. Each following quiet
  // check adds one, skips until the count reaches N, then scans as Heartbeat and starts over. For
  // N = 3, the third check after the edge scans.
  ScanMode mode = ScanMode::Ticking;
  if (idle_edge_) {
    mode = ScanMode::IdleEdge;
    quiet_ = true;
    heartbeat_ = 0;
  } else if (quiet_) {
    heartbeat_ += 1;
    if (heartbeat_ >= kChecksPerHeartbeat) {
      heartbeat_ = 0;
      mode = ScanMode::Heartbeat;
    } else {
      mode = ScanMode::SkipQuiesced;
    }
  }
  // The trace line is written even for a skipped check, recording whether quiet mode is on.
  append_scan_log(context_.state_dir, now, mode, quiet_);
  if (mode != ScanMode::SkipQuiesced) scan(now, owner);
  idle_edge_ = false;
}

// A failed digest is only logged; nothing is sent, and the next scanning check asks again from the
// scanner's cursor.
void ShellLoop::scan(std::uint64_t now, const std::string& owner) {
  auto digest = orv_.endpoint_digest(owner, scanner_.state.cursor);
  if (!digest) {
    err_ << "tessary: " << digest.error().full() << '\n' << std::flush;
    return;
  }
  for (const auto& reply : scan_digest_tags(scanner_, *digest, now, context_, owner)) {
    // Each reply picks its own delivery: --active-only or a plain send to the owner.
    auto sent = reply.active_only ? orv_.send_active_only(owner, reply.text) : orv_.send_plain(owner, reply.text);
    if (!sent)
      err_ << fmt::format("tessary: tag reply to {} failed: {}", owner, sent.error().full()) << '\n' << std::flush;
  }
}

// The frame key comes from the link alone. Binding has to succeed before anything else is built,
// and a failure returns 1. State lives under --perch when it is given, otherwise under the config
// directory.
int run_shell_instance(const std::string& link, const std::string& id, const std::vector<std::string>& args,
                       const Services& services, std::ostream& err) {
  const FrameKey key = link_key(link);
  const std::string bin = orv::resolve_orv_bin(flag_value(args, "--orv"), services.environment);
  const orv::OrvClient platform(bin, link, id, services.processes);
  if (auto bound = platform.bind_shell(); !bound) {
    err << "tessary: " << bound.error().full() << '\n' << std::flush;
    return 1;
  }

  const std::optional<std::string> perch = flag_value(args, "--perch");
  const std::filesystem::path& config_dir = services.config_dir;
  const std::filesystem::path state_dir = perch ? std::filesystem::path(*perch) : config_dir;

  // Each transport gets its own client over the same binary, link and id.
  const orv::OrvClient push_client(bin, link, id, services.processes);
  const orv::OrvClient rename_client(bin, link, id, services.processes);

  // Each with_* step takes the context by value and returns the updated one, so the reassignment
  // after each step is required.
  shell::ShellContext context = open_instance(state_dir, id, github_client_factory(services), err);
  context.node_name = services.node_name;
  context = shell::with_config_dir(std::move(context), config_dir);
  context = shell::with_perch(std::move(context), perch ? std::optional<std::filesystem::path>(*perch) : std::nullopt);
  context = shell::with_push_transport(std::move(context), push_transport(push_client));
  context = shell::with_rename_transport(std::move(context), rename_transport(rename_client));
  context = shell::with_daemon_setup(std::move(context), daemon_setup(services));

  platform.emit_event(fmt::format("tessary {} online — {}", id, shell::render_bound_line(context)));
  const shell::DaemonStatus status = shell::probe_daemon_status(config_dir);
  // The daemon status is announced only when a daemon is configured.
  if (!std::holds_alternative<shell::DaemonNotConfigured>(status))
    platform.emit_event(fmt::format("tessary {}: {}", id, shell::render_daemon_status(status)));

  TagScanner scanner = open_tag_scanner(state_dir, id, err);
  ShellLoop loop(platform, key, std::move(context), std::move(scanner), services.clock, err);
  loop.run_forever();
}

}  // namespace tess::host
