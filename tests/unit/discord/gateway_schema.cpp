#include "unit/discord/gateway_schema.hpp"

#include <fmt/format.h>

#include "core/process.hpp"
#include "support/test_support.hpp"

namespace tess::discord::test {
namespace {

// argv: the schema file, then a file holding a JSON array of frames. Prints
// one line for each invalid frame, naming the definition it was meant to
// meet (from its opcode and event name) so that the report says what is wrong
// instead of "not valid under any of the given schemas".
constexpr const char* kCheck = R"PY(
import json, sys
import jsonschema
schema = json.load(open(sys.argv[1], encoding="utf-8"))
frames = json.load(open(sys.argv[2], encoding="utf-8"))
definitions = schema.get("definitions", {})
validator = jsonschema.Draft7Validator(schema)
named = {1: "GatewayHeartbeat", 2: "GatewayIdentify", 6: "GatewayResume"}
failed = 0
for index, frame in enumerate(frames):
    if validator.is_valid(frame):
        continue
    failed += 1
    name = None
    if isinstance(frame, dict):
        if frame.get("op") == 0 and isinstance(frame.get("t"), str):
            name = "Gateway" + "".join(w.capitalize() for w in frame["t"].split("_")) + "Dispatch"
        else:
            name = named.get(frame.get("op"))
    errors = []
    if name in definitions:
        errors = list(jsonschema.Draft7Validator({"$ref": "#/definitions/" + name, "definitions": definitions}).iter_errors(frame))
    if not errors:
        errors = list(validator.iter_errors(frame))
    best = jsonschema.exceptions.best_match(errors)
    where = "/".join(str(p) for p in best.absolute_path)
    print(f"frame {index} ({name or 'unknown'}): {best.message[:300]} at /{where}")
sys.exit(1 if failed else 0)
)PY";

}  // namespace

std::string gateway_schema_violations(GatewaySchema schema, const std::vector<nlohmann::json>& frames) {
  if (frames.empty()) return {};
  const std::filesystem::path conformance = std::filesystem::path(TESSARY_CONFORMANCE_DIR) / "discord";
  const std::filesystem::path schema_file =
      conformance / (schema == GatewaySchema::Send ? "gateway-send.schema.json" : "gateway-receive.schema.json");
  test_support::ScratchDir dir;
  test_support::spit(dir / "frames.json", nlohmann::json(frames).dump());
  // Debian's own interpreter, where the packaged validator is installed.
  SystemProcessRunner runner;
  auto ran =
      runner.run({.argv = {"/usr/bin/python3", "-c", kCheck, schema_file.string(), (dir / "frames.json").string()},
                  .time_limit = std::chrono::milliseconds(60000)});
  if (!ran) return "cannot run the schema validator: " + ran.error().full();
  if (ran->success()) return {};
  return fmt::format("exit {}:\n{}{}", ran->exit_code, ran->stdout_data, ran->stderr_data);
}

}  // namespace tess::discord::test
