#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>

#include "host/services.hpp"
#include "orv/orv_client.hpp"
#include "shell/context.hpp"

// What a shell instance hands the Requests shell: its starting context and the
// three callables through which the shell reaches GitHub and the platform.
namespace tess::host {

// The context of a fresh instance: state and configuration directory both
// `state_dir` (the caller replaces the latter), the binding from `{id}.toml`
// when there is one. A binding that cannot be read or parsed is reported on
// `err` as "tessary: config load failed (treating as fresh): {chain}" and the
// instance starts unbound. Never fails.
shell::ShellContext open_instance(const std::filesystem::path& state_dir, const std::string& id,
                                  shell::GitHubClientFactory factory, std::ostream& err);

// Builds a client over the configured GitHub bases and the given HTTP agents,
// resolving the token afresh from the environment, the credential store and
// `gh` on every call. `services` must outlive the factory.
shell::GitHubClientFactory github_client_factory(const Services& services);

// `orv send` and `orv shell rename` over the given client (a copy of its own);
// a failure reaches the shell as its full() text.
shell::PushTransport push_transport(orv::OrvClient client);
shell::RenameTransport rename_transport(orv::OrvClient client);

}  // namespace tess::host
