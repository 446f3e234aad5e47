#include "config/records.hpp"

#include <array>

#include "core/toml_adapter.hpp"

namespace tess::config {
namespace {

using toml::Field;
using toml::Value;

Result<github::Provenance> read_provenance(const Value& v) {
  TRY_ASSIGN(const std::string text, toml::read_string(v));
  if (auto p = github::parse_provenance(text)) return *p;
  return failf("unknown variant `{}`, expected one of `flag`, `env`, `credential-manager`, `gh-cli`", text);
}

constexpr std::array<Field<InstanceConfig>, 3> kInstanceConfigFields{{
    {"repo_owner", true,
     [](const Value& v, InstanceConfig& r) -> Status {
       TRY_ASSIGN(r.repo_owner, toml::read_string(v));
       return {};
     }},
    {"repo_name", true,
     [](const Value& v, InstanceConfig& r) -> Status {
       TRY_ASSIGN(r.repo_name, toml::read_string(v));
       return {};
     }},
    {"token_provenance", true,
     [](const Value& v, InstanceConfig& r) -> Status {
       TRY_ASSIGN(r.token_provenance, read_provenance(v));
       return {};
     }},
}};

constexpr std::array<Field<TagState>, 3> kTagStateFields{{
    {"owner", false,
     [](const Value& v, TagState& r) -> Status {
       TRY_ASSIGN(r.owner, toml::read_string(v));
       return {};
     }},
    {"cursor", false,
     [](const Value& v, TagState& r) -> Status {
       TRY_ASSIGN(r.cursor, toml::read_u64(v));
       return {};
     }},
    {"armed", false,
     [](const Value& v, TagState& r) -> Status {
       TRY_ASSIGN(r.armed, toml::read_bool(v));
       return {};
     }},
}};

constexpr std::array<Field<DaemonConfig>, 3> kDaemonConfigFields{{
    {"guild_id", true,
     [](const Value& v, DaemonConfig& r) -> Status {
       TRY_ASSIGN(r.guild_id, toml::read_u64(v));
       return {};
     }},
    {"projects", true,
     [](const Value& v, DaemonConfig& r) -> Status {
       TRY_ASSIGN(r.projects, toml::read_string_list(v));
       return {};
     }},
    {"poll_interval_secs", false,
     [](const Value& v, DaemonConfig& r) -> Status {
       TRY_ASSIGN(r.poll_interval_secs, toml::read_u64(v));
       return {};
     }},
}};

constexpr std::array<Field<DaemonInfo>, 2> kDaemonInfoFields{{
    {"pid", true,
     [](const Value& v, DaemonInfo& r) -> Status {
       TRY_ASSIGN(r.pid, toml::read_u32(v));
       return {};
     }},
    {"version", true,
     [](const Value& v, DaemonInfo& r) -> Status {
       TRY_ASSIGN(r.version, toml::read_string(v));
       return {};
     }},
}};

constexpr std::array<Field<Staging>, 1> kStagingFields{{
    {"projects", true,
     [](const Value& v, Staging& r) -> Status {
       TRY_ASSIGN(r.projects, toml::read_string_list(v));
       return {};
     }},
}};

}  // namespace

Result<InstanceConfig> read_instance_config(std::string_view text) {
  return toml::read_record<InstanceConfig>(text, kInstanceConfigFields);
}

Result<TagState> read_tag_state(std::string_view text) { return toml::read_record<TagState>(text, kTagStateFields); }

Result<DaemonConfig> read_daemon_config(std::string_view text) {
  return toml::read_record<DaemonConfig>(text, kDaemonConfigFields);
}

Result<DaemonInfo> read_daemon_info(std::string_view text) {
  return toml::read_record<DaemonInfo>(text, kDaemonInfoFields);
}

Result<Staging> read_staging(std::string_view text) { return toml::read_record<Staging>(text, kStagingFields); }

Result<std::string> write_instance_config(const InstanceConfig& record, ListStyle style) {
  toml::Writer w(style);
  w.text("repo_owner", record.repo_owner);
  w.text("repo_name", record.repo_name);
  w.text("token_provenance", github::provenance_text(record.token_provenance));
  return std::move(w).finish();
}

Result<std::string> write_tag_state(const TagState& record, ListStyle style) {
  toml::Writer w(style);
  if (record.owner) w.text("owner", *record.owner);
  if (record.cursor) w.integer("cursor", *record.cursor);
  w.boolean("armed", record.armed);
  return std::move(w).finish();
}

Result<std::string> write_daemon_config(const DaemonConfig& record, ListStyle style) {
  toml::Writer w(style);
  w.integer("guild_id", record.guild_id);
  w.text_list("projects", record.projects);
  w.integer("poll_interval_secs", record.poll_interval_secs);
  return std::move(w).finish();
}

Result<std::string> write_daemon_info(const DaemonInfo& record, ListStyle style) {
  toml::Writer w(style);
  w.integer("pid", record.pid);
  w.text("version", record.version);
  return std::move(w).finish();
}

Result<std::string> write_staging(const Staging& record, ListStyle style) {
  toml::Writer w(style);
  w.text_list("projects", record.projects);
  return std::move(w).finish();
}

}  // namespace tess::config
