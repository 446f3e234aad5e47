#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

// Checks gateway frames against the repository's copies of Discord's gateway
// JSON Schemas with Debian's packaged validator (python3-jsonschema), run as
// a child process on a temporary file.
namespace tess::discord::test {

enum class GatewaySchema { Send, Receive };

// Empty when every frame is valid; otherwise the validator's report, one line
// per invalid frame (or why the validator could not run).
std::string gateway_schema_violations(GatewaySchema schema, const std::vector<nlohmann::json>& frames);

}  // namespace tess::discord::test
