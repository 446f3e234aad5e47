#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/records.hpp"
#include "core/error.hpp"
#include "github/client.hpp"
#include "shell/staging.hpp"
#include "shell/verb.hpp"

namespace tess::shell {

using GitHubClientFactory = github::ClientFactory;
// Delivers a message to another endpoint: the host program's output, or an error text.
using PushTransport =
    std::function<tl::expected<std::string, std::string>(const std::string& endpoint, const std::string& message)>;
// Renames this instance: nothing on success, else an error text.
using RenameTransport =
    std::function<std::optional<std::string>(const std::string& alias, const std::string& owner_endpoint)>;
// Runs the daemon's setup flow for the node whose configuration directory is
// given, with the setup argument text (`--token T --project owner/repo
// --guild N`), and returns its answer. Setup belongs to the daemon, so the
// program entry supplies it; the shell only routes the op to it.
using DaemonSetup = std::function<std::string(const std::filesystem::path& config_dir, std::string_view setup_args)>;

// One shell instance's state between payloads; used by its one thread only.
struct ShellContext {
  std::filesystem::path state_dir;   // holds "{id}.toml": the perch directory, else the configuration directory
  std::filesystem::path config_dir;  // daemon.toml, bag.json
  std::string instance_id;
  std::string node_name;  // this machine's name, as the host program found it at start-up
  std::optional<config::InstanceConfig> binding;
  std::optional<BoundClient> client;  // built on first need, always for `binding`'s repository
  std::optional<std::filesystem::path> perch;
  GitHubClientFactory client_factory;
  std::map<std::string, std::vector<StagedFile>> staged;  // per sender, in arrival order
  PushTransport push_transport;                           // empty: none wired
  RenameTransport rename_transport;                       // empty: none wired
  DaemonSetup daemon_setup;                               // empty: not wired (a shell instance always wires it)
};

ShellContext with_config_dir(ShellContext context, std::filesystem::path dir);
ShellContext with_perch(ShellContext context, std::optional<std::filesystem::path> perch);
ShellContext with_push_transport(ShellContext context, PushTransport transport);
ShellContext with_rename_transport(ShellContext context, RenameTransport transport);
ShellContext with_daemon_setup(ShellContext context, DaemonSetup setup);

// "bound to owner/repo", or the unbound line.
std::string render_bound_line(const ShellContext& context);

// Answers one text payload from `sender`; routes by its first word.
std::string run_payload(ShellContext& context, std::string_view payload, const std::string& sender);
// Runs a verb payload for the bound repository with the sender's staged files.
std::string run_verb_payload(ShellContext& context, std::string_view payload, const std::string& sender);
// Gives a sender's files back; an empty list is dropped.
void restage_attachments(const std::string& sender, ShellContext& context, std::vector<StagedFile> files);

}  // namespace tess::shell
