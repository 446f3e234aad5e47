#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/environment.hpp"

namespace tess::requests {

// The machine's host name as the system reports it; none when it cannot tell.
using HostNameLookup = std::function<std::optional<std::string>()>;

// This machine's name, which signs comments and titles a Watch tracking issue:
// `COMPUTERNAME`, or `HOSTNAME` when that is unset or not UTF-8, returned
// unchanged (untrimmed) when it holds something other than white space; else
// the system's host name; else "tessary-node". Never fails.
std::string node_name(const Environment& environment, const HostNameLookup& hostname);

// gethostname(): the host name the system reports, none when it cannot tell.
std::optional<std::string> system_host_name();

}  // namespace tess::requests
