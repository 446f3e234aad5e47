#pragma once

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "host/frames.hpp"
#include "host/scan_log.hpp"
#include "host/services.hpp"
#include "host/tags.hpp"
#include "orv/orv_client.hpp"
#include "shell/context.hpp"

// A shell instance: bound to the platform, it polls signed frames, answers them
// through the Requests shell, and watches its owning agent's digest for tags.
namespace tess::host {

inline constexpr std::chrono::milliseconds kPassPause{250};
inline constexpr std::uint32_t kPassesPerActivityCheck = 20;
inline constexpr int kChecksPerHeartbeat = 12;

// The value after the first argument exactly equal to `flag`; none when there
// is no such argument or it is the last one. Later repetitions are never read.
std::optional<std::string> flag_value(const std::vector<std::string>& args, std::string_view flag);

// The endless loop of one instance, one pass at a time. Everything runs on the
// calling thread; `orv` calls and GitHub calls block it.
class ShellLoop {
 public:
  ShellLoop(orv::OrvClient platform, FrameKey key, shell::ShellContext context, TagScanner scanner, Clock& clock,
            std::ostream& err);

  // Frames, confirm expiries, and on every 20th pass the activity check with
  // its digest scan. Never throws for anything the platform sends.
  void run_pass();
  // Passes for ever, `kPassPause` apart.
  [[noreturn]] void run_forever();

  const TagScanner& scanner() const { return scanner_; }

 private:
  enum class Activity { Busy, Idle };

  void handle_frames();
  void handle_frame(const ShellFrame& frame);
  void send_expiry_notices(std::uint64_t now);
  void check_activity(std::uint64_t now);
  void scan(std::uint64_t now, const std::string& owner);
  // False (with a line on standard error) for a sender that `orv` would read as an option.
  bool usable_sender(const std::string& sender, std::string_view what);

  orv::OrvClient orv_;
  FrameKey key_;
  shell::ShellContext context_;
  TagScanner scanner_;
  Clock& clock_;
  std::ostream& err_;

  std::uint32_t passes_ = 0;
  std::optional<Activity> last_activity_;
  std::uint64_t last_since_ = 0;
  bool idle_edge_ = false;
  bool quiet_ = false;
  int heartbeat_ = 0;
};

// The instance from start-up to the endless loop. Returns only when binding to
// the platform fails: "tessary: {error}" on `err`, exit code 1.
int run_shell_instance(const std::string& link, const std::string& id, const std::vector<std::string>& args,
                       const Services& services, std::ostream& err);

}  // namespace tess::host
