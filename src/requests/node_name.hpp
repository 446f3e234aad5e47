#pragma once

#include <functional>
#include <optional>
#include <string>

#include "config/config_dir.hpp"

namespace tess::requests {

// The machine's host name as the system reports it; none when it cannot tell.
using HostNameLookup = std::function<std::optional<std::string>()>;

// This machine's name, which signs comments and titles a Watch tracking issue:
// `COMPUTERNAME`, or `HOSTNAME` when that is unset or not UTF-8, returned
// unchanged (untrimmed) when it holds something other than white space; else
// the system's host name; else "tessary-node". Never fails.
std::string node_name(const config::EnvLookup& getenv, const HostNameLookup& hostname);
// The same over the process environment and gethostname().
std::string node_name();

}  // namespace tess::requests
