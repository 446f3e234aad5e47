/*
 * Binds each node record to its TOML keys. Reading goes through constexpr record tables handed to
 * `toml::read_record`, where the table fixes key names, order and optionality. Writing is done by
 * hand through `toml::Writer`, whose call order fixes the written key order. The table and the
 * writer are kept separately, so a field added to one must also be added to the other, or it is
 * lost on the next save or never read.
 */
#include "config/records.hpp"

#include "core/toml_adapter.hpp"

namespace tess::config {
namespace {

using records::field;
using records::record;

// A custom field reader: it reads the value as a string and maps it through `parse_provenance`.
// The writer stores `provenance_text`, so the two must accept the same set of names.
constexpr auto kProvenance = [](const toml::Value& v, credentials::Provenance& out) -> Status {
  TRY_ASSIGN(const std::string text, records::read<std::string>(v));
  const auto provenance = credentials::parse_provenance(text);
  if (!provenance)
    return failf("unknown variant `{}`, expected one of `flag`, `env`, `credential-manager`, `gh-cli`", text);
  out = *provenance;
  return {};
};

// Record tables, one field a line.
// clang-format off
constexpr auto kInstanceConfigRecord = record<InstanceConfig>("InstanceConfig",
    field<&InstanceConfig::repo_owner>("repo_owner"),
    field<&InstanceConfig::repo_name>("repo_name"),
    field<&InstanceConfig::token_provenance>("token_provenance", kProvenance));

// Every TagState field is optional, so an empty file reads as no owner, no cursor and `armed`
// false.
constexpr auto kTagStateRecord = record<TagState>("TagState",
    field<&TagState::owner>("owner").optional(),
    field<&TagState::cursor>("cursor").optional(),
    field<&TagState::armed>("armed").optional());

// `poll_interval_secs` is optional on read, so a file without it gets 60.
constexpr auto kDaemonRecord = record<DaemonRecord>("DaemonConfig",
    field<&DaemonRecord::guild_id>("guild_id"),
    field<&DaemonRecord::projects>("projects"),
    field<&DaemonRecord::poll_interval_secs>("poll_interval_secs").optional());

constexpr auto kDaemonInfoRecord = record<DaemonInfo>("DaemonInfo",
    field<&DaemonInfo::pid>("pid"),
    field<&DaemonInfo::version>("version"));

constexpr auto kStagingRecord = record<Staging>("Staging",
    field<&Staging::projects>("projects"));
// clang-format on

}  // namespace

// Each reader is a thin call into `toml::read_record` with its table, so any error is the TOML
// reader's message unchanged.
Result<InstanceConfig> read_instance_config(std::string_view text) {
  return toml::read_record(text, kInstanceConfigRecord);
}
Result<TagState> read_tag_state(std::string_view text) { return toml::read_record(text, kTagStateRecord); }
Result<DaemonRecord> read_daemon_record(std::string_view text) { return toml::read_record(text, kDaemonRecord); }
Result<DaemonInfo> read_daemon_info(std::string_view text) { return toml::read_record(text, kDaemonInfoRecord); }
Result<Staging> read_staging(std::string_view text) { return toml::read_record(text, kStagingRecord); }

Result<std::string> write_instance_config(const InstanceConfig& record, ListStyle style) {
  toml::Writer w(style);
  w.text("repo_owner", record.repo_owner);
  w.text("repo_name", record.repo_name);
  w.text("token_provenance", credentials::provenance_text(record.token_provenance));
  return std::move(w).finish();
}

Result<std::string> write_tag_state(const TagState& record, ListStyle style) {
  toml::Writer w(style);
  // Absent optionals are left out, so reading the result back gives none again; `armed` is always
  // written.
  if (record.owner) w.text("owner", *record.owner);
  if (record.cursor) w.integer("cursor", *record.cursor);
  w.boolean("armed", record.armed);
  return std::move(w).finish();
}

Result<std::string> write_daemon_record(const DaemonRecord& record, ListStyle style) {
  toml::Writer w(style);
  // `guild_id` is unsigned 64-bit, so a value above 2^63 - 1 makes `finish` fail rather than
  // write.
  w.integer("guild_id", record.guild_id);
  w.text_list("projects", record.projects);
  // Written even at its default, so saving a registry that lacked the key adds `poll_interval_secs
  // = 60`.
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
