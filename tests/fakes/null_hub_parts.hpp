#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "core/clock.hpp"
#include "core/error.hpp"
#include "discord/models.hpp"
#include "interactions/hub.hpp"
#include "interactions/interaction_replies.hpp"

// Null objects for the parts of an interaction Hub that a test does not look
// at: each does nothing and reports success, as the daemon's own part would
// when all goes well.
namespace tess::fakes {

// Answers nothing and reports every answer as sent.
class NullReplies final : public interactions::InteractionReplies {
 public:
  Status respond(discord::Snowflake, std::string_view, const discord::InteractionResponse&) const override {
    return {};
  }
  Status edit_original(discord::Snowflake, std::string_view, const discord::MessageBody&) const override { return {}; }
  Status delete_original(discord::Snowflake, std::string_view) const override { return {}; }
  Status follow_up(discord::Snowflake, std::string_view, const discord::MessageBody&) const override { return {}; }
  Status react(std::uint64_t, std::uint64_t, std::string_view) const override { return {}; }
};

// Runs what a handler hands over after its first answer at once, on the calling thread.
inline void run_after_answer_now(std::function<void()> work) { work(); }

// Runs a call a first answer waits for at once, on the calling thread, and
// hands its end over as in time: no deadline passes while it runs.
inline void race_deadline_at_once(SteadyTime, const interactions::DeadlineCall&, std::function<void()> work,
                                  std::function<void(bool)> then) {
  work();
  then(true);
}

}  // namespace tess::fakes
