#pragma once

#include <functional>
#include <string>

#include "fakes/fake_discord.hpp"

// The fake Discord's control routes, for a script that drives a daemon from
// outside the fake's process (scripts/demo does): people, their messages and
// reactions put in as Discord would deliver them, and the board read back as
// text. They sit under "/_fake/", a prefix Discord never uses, outside the
// REST API's "/api/v10"; they need no token, leave no entry in the request
// log, and are served only when the fake's options ask for them.
//
//   POST /_fake/members    {"username": "pat", "roles": ["tessarist:_widgets"]}
//       a new user who is a member of the guild with the roles of those names
//       (a role no one has made yet is made); answers the user's id
//   POST /_fake/messages   {"channel": "⚙widgets", "author": "<user id>", "content": "…"}
//       the person's message in the guild channel of that name, then its
//       MESSAGE_CREATE through the gateway; answers the message's id
//   POST /_fake/reactions  {"channel": "⚙widgets", "message": "<id>", "user": "<id>", "emoji": "🐛"}
//       the person's reaction (a Unicode emoji), then its MESSAGE_REACTION_ADD
//       through the gateway; answers "ok"
//   GET  /_fake/board
//       board_text()
//
// Every answer is plain text ending in a line break. A refusal says why: 400
// for a body that is not what the route reads, 404 for an unknown route,
// channel, user or message, 409 when there is no gateway to dispatch through.
namespace tess::fakes {

struct ControlAnswer {
  int status = 200;
  std::string text;
};

// Sends one dispatch ("MESSAGE_CREATE", its data) through the gateway.
using ControlDispatch = std::function<void(const std::string& event, const Json& data)>;

// Answers one control request; `path` is the whole path ("/_fake/board").
// An empty `dispatch` means the fake has no gateway.
ControlAnswer answer_control(FakeDiscord& discord, const std::string& method, const std::string& path,
                             const std::string& body, const ControlDispatch& dispatch);

// The guild as a person scrolling it sees it: each category with its
// channels, each channel's posts (pinned ones marked) and then its threads in
// the order they were made, every thread's posts oldest first. A post shows
// its text, and each embed its title and footer (a card's identity); channels
// outside any category come first.
std::string board_text(const FakeDiscord& discord);

}  // namespace tess::fakes
