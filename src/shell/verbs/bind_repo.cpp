/*
 * Binds a shell instance to a GitHub owner/repo. It checks the target's form, builds a client from
 * the context's factory, verifies access, ensures the reserved labels and saves the instance
 * config, in that order. Each of those steps returns a refusal text and leaves the context's
 * binding and client untouched. After the save the bind stands: the context takes the new binding
 * and a bound client, and the alias rename and Discord board checks only append lines to the
 * answer.
 */
#include "shell/verbs/bind_repo.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "config/instance_files.hpp"
#include "config/registry.hpp"
#include "requests/reserved_labels.hpp"
#include "shell/context.hpp"

namespace tess::shell {
namespace {

// GitHub owner and repository names hold only ASCII letters, digits, '-', '_'
// and '.'. Anything else (a space, '%', '?', a second '/'…) would either be
// refused by GitHub or, placed into a request path, name another resource.
bool plausible_github_name(std::string_view name) {
  // "." and ".." pass the character check below but are refused here, because as a path segment
  // they name the current or parent resource.
  if (name.empty() || name == "." || name == "..") return false;
  // The check is per byte, so any non-ASCII character fails: each byte of a multi-byte UTF-8
  // sequence is 0x80 or above, and "café" is refused.
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
  });
}

std::string board_line(const ShellContext& context, const std::string& repo) {
  // Three answers nest here: an error when the registry can't be read, an empty inner value when
  // the node has no daemon config, else whether the repo is registered. Each gets its own line
  // below.
  auto carried = config::daemon_carries_project(context.config_dir, repo);
  if (!carried)
    return fmt::format("\nCANNOT TELL whether {} has a Discord board — this node's daemon registry is unreadable: {}",
                       repo, carried.error().full());
  if (!*carried)
    return fmt::format(
        "\nNO Discord board exists for {}, and none is coming: this node has no Hub Daemon configured at all (no "
        "daemon.toml), so there is no bot to provision one. `daemon setup` onboards it — the user's call, and it needs "
        "them in the Discord portal.",
        repo);
  if (!**carried)
    return fmt::format(
        "\nNO Discord board exists for {}: this node runs a Hub Daemon, but its Project registry does not carry this "
        "repo. `daemon project add` registers it (live on the next cycle, no restart). OFFER that to the user rather "
        "than running it unasked — putting a Project on the board is their call, not yours.",
        repo);
  return fmt::format(
      "\nthe Hub Daemon on this node already carries {} — its Discord board provisions on the daemon's "
      "next cycle.",
      repo);
}

std::string rename_line(const ShellContext& context, const std::string& name, const std::string& sender) {
  // With no transport the alias is not attempted at all, and the answer gives the manual command
  // with this instance's id and the sender as owner.
  if (!context.rename_transport)
    return fmt::format(
        "\nalias NOT set (no rename transport wired) — set it by hand: orv shell rename {} {} --owner {}",
        context.instance_id, name, sender);
  // A returned value is the transport's refusal reason; an empty one means the alias was set.
  if (auto refused = context.rename_transport(name, sender))
    return fmt::format("\nalias NOT set ({}) — the bind STANDS; set it by hand: orv shell rename {} {} --owner {}",
                       *refused, context.instance_id, name, sender);
  return fmt::format("\nalias set to {} — drive this instance by that name", name);
}

}  // namespace

std::string run_bind_repo_verb(ShellContext& context, std::string_view target, const std::string& sender) {
  const auto parts = config::split_owner_repo(target);
  if (!parts)
    return fmt::format("bind-repo needs <owner>/<repo> (got '{}') — e.g. bind-repo Velmora/tessary-testbed", target);
  if (!plausible_github_name(parts->owner()) || !plausible_github_name(parts->repo()))
    return fmt::format(
        "bind-repo needs a GitHub <owner>/<repo> (got '{}') — owner and repo hold only ASCII letters, digits, '-', '_' "
        "and '.', and neither may be '.' or '..'",
        target);
  const std::string& owner = parts->owner();
  const std::string& name = parts->repo();

  // Refused before any network call; the context still holds its previous binding and client.
  if (!context.client_factory) return "error: GitHub client unavailable: no client factory";
  auto built = context.client_factory();
  if (!built) return "error: GitHub client unavailable: " + built.error().full();
  github::GitHubClient client = std::move(*built);

  // The answer later reports the repository's full_name as returned here, while the saved binding
  // keeps owner and repo as typed.
  auto access = client.verify_repo_access(owner, name);
  if (!access) return "bind-repo refused: " + access.error().full();
  const auto& [user, repo] = *access;

  // Labels are ensured before anything is saved, so a failed bootstrap leaves no saved binding;
  // the answer counts the entries this returns as created.
  auto notes = requests::ensure_reserved_labels(client, owner, name);
  if (!notes) return "bind-repo refused: label bootstrap failed: " + notes.error().full();

  const config::InstanceConfig binding{owner, name, client.current_provenance()};
  // The config is persisted before the context changes, so a failed save leaves the running
  // instance on its old binding and client.
  if (auto saved = config::save_instance_config(context.state_dir, context.instance_id, binding); !saved)
    return "bind-repo refused: config persist failed: " + saved.error().full();

  // From here on the bind stands; what follows only adds lines to the answer.
  const credentials::Provenance provenance = client.current_provenance();
  context.binding = binding;
  // new_bound_client takes the client by move, which is why the provenance was copied out on the
  // line above first.
  context.client = new_bound_client(std::move(client), owner, name);

  std::string out = fmt::format("bound to {} as {} (token via {}); reserved labels ensured ({} created)",
                                repo.full_name, user.login, credentials::debug_provenance(provenance), notes->size());
  out += rename_line(context, name, sender);
  // The board check looks up "owner/name" as typed, not the full_name reported by GitHub.
  out += board_line(context, owner + "/" + name);
  return out;
}

}  // namespace tess::shell
