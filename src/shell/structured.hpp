#pragma once

#include <array>
#include <string>
#include <string_view>

#include "core/json.hpp"

// Structured commands: an op word and a JSON object of named arguments, as an
// agent sends them instead of a text payload. A few ops are answered directly;
// every other op is rendered into a one-line text payload and run as one.
namespace tess::shell {

struct ShellContext;

// One row of kCommandArgNames: the argument names an op reads, in the order
// their values follow the op word in the rendered payload (unused slots empty).
struct CommandArgRow {
  std::string_view op;
  std::array<std::string_view, 3> names;
};

// Ops without a row (create, comment, sweep, help, …) render as the op word alone.
extern const std::array<CommandArgRow, 15> kCommandArgNames;

// The op word exactly as sent, then the trimmed, non-empty string values of
// the row's arguments, each after one space. Values are not quoted or split;
// anything that is not a string counts as absent. Never fails.
std::string render_command_payload(std::string_view op, const json::Value& args);

// Answers one structured command from `sender`. The ops help, bags, daemon,
// bind-repo and process-guide (compared case-sensitively) go to their handlers;
// everything else runs as the rendered payload. Never fails: every refusal is
// part of the answer.
std::string run_shell_command(ShellContext& context, std::string_view op, const json::Value& args,
                              const std::string& sender);

}  // namespace tess::shell
