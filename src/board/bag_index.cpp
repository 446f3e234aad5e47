#include "board/bag_index.hpp"

#include <fmt/format.h>

#include <mutex>
#include <nlohmann/json.hpp>

#include "config/config_dir.hpp"
#include "config/file_io.hpp"
#include "core/atomic_file.hpp"
#include "core/json.hpp"
#include "core/json_tree.hpp"
#include "core/record_reader.hpp"

namespace tess::board {
namespace {

// ---------------------------------------------------------------------------
// Reading: the text's tree (core/json_tree.hpp), read with record tables, so
// that a repeated field is refused and a failure says where reading stopped.

using records::field;
using records::record;

// Every field is required.
// clang-format off
constexpr auto kTessarist = record<Tessarist>("Tessarist",
    field<&Tessarist::id>("id"),
    field<&Tessarist::name>("name"));

constexpr auto kIndexEntry = record<IndexEntry>("IndexEntry",
    field<&IndexEntry::number>("number"),
    field<&IndexEntry::title>("title"),
    field<&IndexEntry::state>("state"),
    field<&IndexEntry::issue_url>("issue_url"),
    field<&IndexEntry::tessarists>("tessarists", kTessarist));

// `projects` maps each Project to its entries; a Project given twice keeps its later list.
constexpr auto kBagIndex = record<BagIndex>("BagIndex",
    field<&BagIndex::as_of_ms>("as_of_ms"),
    field<&BagIndex::projects>("projects", kIndexEntry));
// clang-format on

// ---------------------------------------------------------------------------
// Writing.

using Ordered = nlohmann::ordered_json;

Ordered file_value(const BagIndex& index) {
  Ordered projects = Ordered::object();
  for (const auto& [project, entries] : index.projects) {
    Ordered list = Ordered::array();
    for (const auto& e : entries) {
      Ordered holders = Ordered::array();
      for (const auto& t : e.tessarists) holders.push_back(Ordered{{"id", t.id}, {"name", t.name}});
      list.push_back(Ordered{{"number", e.number},
                             {"title", e.title},
                             {"state", e.state},
                             {"issue_url", e.issue_url},
                             {"tessarists", std::move(holders)}});
    }
    projects[project] = std::move(list);
  }
  return Ordered{{"as_of_ms", index.as_of_ms}, {"projects", std::move(projects)}};
}

}  // namespace

std::filesystem::path bag_index_path(const std::filesystem::path& config_dir) {
  return config::file_in(config_dir, kBagIndexFile);
}

Result<std::string> bag_index_text(const BagIndex& index) {
  return context(json::dump_pretty_strict(file_value(index)), "serialize bag index");
}

Result<BagIndex> parse_bag_index(std::string_view text) {
  TRY_ASSIGN(const json::Node root, json::parse_tree(text));
  return kBagIndex.read(root);
}

Result<std::optional<BagIndex>> read_bag_index(const std::filesystem::path& config_dir) {
  const auto path = bag_index_path(config_dir);
  TRY_ASSIGN(const auto bytes, config::read_file_bytes(path));
  if (!bytes) return std::optional<BagIndex>{};
  TRY_ASSIGN(BagIndex index, context(parse_bag_index(*bytes), "parse bag index"));
  return std::optional<BagIndex>(std::move(index));
}

Status BagIndexWriter::write(const std::filesystem::path& config_dir, std::string project,
                             std::vector<IndexEntry> entries, std::uint64_t as_of_ms) {
  std::lock_guard lock(mutex_);

  BagIndex index;
  if (auto existing = read_bag_index(config_dir); existing && *existing)
    index.projects = std::move((*existing)->projects);
  index.as_of_ms = as_of_ms;
  index.projects[std::move(project)] = std::move(entries);
  TRY_ASSIGN(const std::string text, bag_index_text(index));

  // A failed rename is the system's message alone, and takes its temporary
  // file with it: nothing is left behind beside `bag.json`.
  const std::filesystem::path path = bag_index_path(config_dir);
  return replace_file(path, text, ReplacePhrases{"write " + temporary_path(path).string(), "", true});
}

}  // namespace tess::board
