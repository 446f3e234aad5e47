/*
 * Runs structured commands made of an op and a JSON argument object. run_shell_command answers
 * help, bags, daemon, bind-repo and process-guide from their handlers, reading arguments as
 * strings. Every other op is flattened by render_command_payload through kCommandArgNames and
 * passed to run_verb_payload. Those ops therefore get the same client, staging and push handling
 * as a typed payload.
 */
#include "shell/structured.hpp"

#include <fmt/format.h>

#include <optional>

#include "core/text.hpp"
#include "shell/context.hpp"
#include "shell/help.hpp"
#include "shell/verbs/bags.hpp"
#include "shell/verbs/bind_repo.hpp"
#include "shell/verbs/daemon.hpp"

namespace tess::shell {

// For example, op "link" with {"ref":"#12","dir":"blocks","target":"#9"} renders as "link #12
// blocks #9". daemon has no row because run_shell_command handles it before rendering.
const std::array<CommandArgRow, 15> kCommandArgNames{{
    {"tag", {"ref", "ops"}},
    {"flag", {"ref", "ops"}},
    {"view", {"ref", "opts"}},
    {"watch", {"ref", "opts"}},
    {"unwatch", {"ref", "opts"}},
    {"list", {"filters"}},
    {"type", {"ref", "type"}},
    {"state", {"ref", "state"}},
    {"link", {"ref", "dir", "target"}},
    {"dispatch", {"ref", "target", "note"}},
    {"milestone", {"op", "opts"}},
    {"release", {"tag"}},
    {"bags", {"opts"}},
    {"bind-repo", {"repo"}},
    {"process-guide", {"section"}},
}};

namespace {

// The argument's string value exactly as sent; none for an absent argument and
// for a value of any other JSON type.
std::optional<std::string> string_arg(const json::Value& args, std::string_view name) {
  // Arguments that are not an object make every argument absent.
  if (!args.is_object()) return std::nullopt;
  const auto found = args.find(std::string(name));
  if (found == args.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// An absent argument reaches the handler as "", so a bind-repo without "repo" is decided by
// run_bind_repo_verb.
std::string arg_or_empty(const json::Value& args, std::string_view name) {
  return string_arg(args, name).value_or(std::string());
}

}  // namespace

std::string render_command_payload(std::string_view op, const json::Value& args) {
  std::string payload(op);
  for (const auto& row : kCommandArgNames) {
    // The op is matched case-sensitively, and only the first matching row is used (break below).
    if (row.op != op) continue;
    for (const auto name : row.names) {
      if (name.empty()) continue;
      const auto value = string_arg(args, name);
      if (!value) continue;
      const std::string_view trimmed = text::trim(*value);
      // A white-space-only value adds nothing. A value with inner spaces is appended as it is and
      // becomes several words of the payload.
      if (trimmed.empty()) continue;
      payload += ' ';
      payload += trimmed;
    }
    break;
  }
  return payload;
}

std::string run_shell_command(ShellContext& context, std::string_view op, const json::Value& args,
                              const std::string& sender) {
  if (op == "help") return std::string(kVerbHelpText);
  if (op == "bags") return run_bags_verb(context, arg_or_empty(args, "opts"));
  // Only op "setup" goes to the injected setup callback. Every other daemon op, including an empty
  // one, goes to run_daemon_verb with "owner/repo" when the instance is bound.
  if (op == "daemon") {
    const std::string daemon_op = arg_or_empty(args, "op");
    if (daemon_op == "setup") {
      // The setup flow onboards the node with a Discord bot and belongs to the daemon.
      if (!context.daemon_setup) return "daemon setup: not available in this build";
      return context.daemon_setup(context.config_dir, arg_or_empty(args, "opts"));
    }
    std::optional<std::string> bound;
    if (context.binding) bound = fmt::format("{}/{}", context.binding->repo_owner, context.binding->repo_name);
    return run_daemon_verb(context.config_dir, daemon_op, arg_or_empty(args, "opts"), bound).text;
  }
  if (op == "bind-repo") return run_bind_repo_verb(context, arg_or_empty(args, "repo"), sender);
  if (op == "process-guide") return run_process_guide_verb(arg_or_empty(args, "section"));
  return run_verb_payload(context, render_command_payload(op, args), sender);
}

}  // namespace tess::shell
