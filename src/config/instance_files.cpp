/*
 * Handles a shell instance's two files in its state directory, the binding and the tag scanner's
 * state, both named from the id. Loaders read the text, turn a missing file into none or a default
 * value, and wrap parse errors in "parse {path}". Both savers share save_record, which creates the
 * directory, serialises the record multi-line and replaces the file whole. persist_tag_state is
 * the save that reports its failure on a stream instead of returning it.
 */
#include "config/instance_files.hpp"

#include <iostream>
#include <string>

#include "config/config_dir.hpp"
#include "config/file_io.hpp"

namespace tess::config {
namespace {

// The shared write sequence: directory, serialisation, replacement.
template <class R>
Status save_record(const std::filesystem::path& state_dir, const std::filesystem::path& path, const R& record,
                   Result<std::string> (*write)(const R&, ListStyle), const char* serialize_phrase) {
  // The directory is created first. A failed serialisation after it still writes no file.
  TRY(create_dir_all(state_dir));
  // Both records are written in multi-line list style. A serialiser error is wrapped in the
  // caller's phrase, such as "serialize config".
  TRY_ASSIGN(const std::string text, context(write(record, ListStyle::MultiLine), serialize_phrase));
  return write_whole(path, text);
}

}  // namespace

std::filesystem::path instance_config_path(const std::filesystem::path& state_dir, std::string_view id) {
  // Id "a" gives "{state_dir}/a.toml".
  return file_in(state_dir, std::string(id) + ".toml");
}

std::filesystem::path tag_state_path(const std::filesystem::path& state_dir, std::string_view id) {
  // Id "a" gives "{state_dir}/a.tags.toml".
  return file_in(state_dir, std::string(id) + ".tags.toml");
}

Result<std::optional<InstanceConfig>> load_instance_config(const std::filesystem::path& state_dir,
                                                           std::string_view id) {
  const std::filesystem::path path = instance_config_path(state_dir, id);
  TRY_ASSIGN(const std::optional<std::string> text, read_text_file(path));
  // A missing file means no binding, and parsing is skipped.
  if (!text) return std::optional<InstanceConfig>{};
  TRY_ASSIGN(InstanceConfig config, context(read_instance_config(*text), path_context(FileStep::Parse, path)));
  return std::optional<InstanceConfig>{std::move(config)};
}

Status save_instance_config(const std::filesystem::path& state_dir, std::string_view id, const InstanceConfig& config) {
  return save_record(state_dir, instance_config_path(state_dir, id), config, &write_instance_config,
                     "serialize config");
}

Result<TagState> load_tag_state(const std::filesystem::path& state_dir, std::string_view id) {
  const std::filesystem::path path = tag_state_path(state_dir, id);
  TRY_ASSIGN(const std::optional<std::string> text, read_text_file(path));
  // A missing file yields a default-constructed TagState without parsing.
  if (!text) return TagState{};
  return context(read_tag_state(*text), path_context(FileStep::Parse, path));
}

Status save_tag_state(const std::filesystem::path& state_dir, std::string_view id, const TagState& state) {
  return save_record(state_dir, tag_state_path(state_dir, id), state, &write_tag_state, "serialize tag state");
}

void persist_tag_state(const std::filesystem::path& state_dir, std::string_view id, const TagState& state,
                       std::ostream& err) {
  // The whole error chain is written and the stream flushed, and the caller carries on.
  if (auto saved = save_tag_state(state_dir, id, state); !saved)
    err << "tessary: tag state persist failed: " << saved.error().full() << '\n' << std::flush;
}

void persist_tag_state(const std::filesystem::path& state_dir, std::string_view id, const TagState& state) {
  // This overload reports on standard error.
  persist_tag_state(state_dir, id, state, std::cerr);
}

}  // namespace tess::config
