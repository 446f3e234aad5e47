#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/owner_repo.hpp"
#include "core/error.hpp"
#include "core/toml_writer.hpp"
#include "credentials/token.hpp"

// The records kept in the node's TOML files. Each is read leniently (keys it
// does not declare are skipped, absent optional fields are none, defaults
// apply, the first missing required key fails with "missing field `{}`" in
// declaration order) and written in one fixed form (keys in declaration order,
// optional fields without a value left out, defaulted fields always written).
namespace tess::config {

using toml::ListStyle;

// The binding of one shell instance to its repository (`{id}.toml`).
struct InstanceConfig {
  std::string repo_owner;
  std::string repo_name;
  credentials::Provenance token_provenance = credentials::Provenance::Flag;
  bool operator==(const InstanceConfig&) const = default;
};

// The tag scanner's state (`{id}.tags.toml`).
struct TagState {
  std::optional<std::string> owner;     // the endpoint whose session digest is read
  std::optional<std::uint64_t> cursor;  // the highest input sequence number handled
  bool armed = false;                   // the cursor was set since the owner last changed
  bool operator==(const TagState&) const = default;
};

// The node's Project registry (`daemon.toml`) as the file holds it.
struct DaemonRecord {
  std::uint64_t guild_id = 0;
  std::vector<std::string> projects;  // each meant as owner/repo, in registry order
  std::uint64_t poll_interval_secs = 60;
  bool operator==(const DaemonRecord&) const = default;
};

// The Project registry once its rules held (see `load_daemon_config`): every
// Project split into owner and repository, its text kept as written.
struct DaemonConfig {
  std::uint64_t guild_id = 0;
  std::vector<OwnerRepo> projects;  // in registry order
  std::uint64_t poll_interval_secs = 60;
  bool operator==(const DaemonConfig&) const = default;
};

// The live daemon's identity (`daemon.info`).
struct DaemonInfo {
  std::uint32_t pid = 0;
  std::string version;
  bool operator==(const DaemonInfo&) const = default;
};

// Projects staged by `daemon setup` (`daemon-setup.toml`).
struct Staging {
  std::vector<std::string> projects;
  bool operator==(const Staging&) const = default;
};

// Reading fails with the TOML reader's message: a syntax error (with line and
// column), "invalid type: ..., expected ...", "invalid value: ..., expected ..."
// (negative or too large numbers), an unknown `Provenance` or "missing field `{}`".
Result<InstanceConfig> read_instance_config(std::string_view text);
Result<TagState> read_tag_state(std::string_view text);
Result<DaemonRecord> read_daemon_record(std::string_view text);
Result<DaemonInfo> read_daemon_info(std::string_view text);
Result<Staging> read_staging(std::string_view text);

// Writing fails only for a number above 2^63 - 1 (or text that is not UTF-8).
Result<std::string> write_instance_config(const InstanceConfig& record, ListStyle style);
Result<std::string> write_tag_state(const TagState& record, ListStyle style);
Result<std::string> write_daemon_record(const DaemonRecord& record, ListStyle style);
Result<std::string> write_daemon_info(const DaemonInfo& record, ListStyle style);
Result<std::string> write_staging(const Staging& record, ListStyle style);

}  // namespace tess::config
