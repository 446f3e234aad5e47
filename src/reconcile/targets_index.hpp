#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "board/bag_index.hpp"
#include "board/board_records.hpp"
#include "board/discord_ops.hpp"
#include "board/targets.hpp"
#include "core/error.hpp"

// The cycle's targets index: the Project's bagged Requests published to
// `bag.json`, where the shell's `bags` verb reads them.
namespace tess::reconcile {

// One record per id, in the order given: the name of the first pair naming
// the id, else the id in decimal.
std::vector<board::Tessarist> resolve_tessarist_names(std::span<const std::uint64_t> ids,
                                                      std::span<const board::DisplayName> names);

// One entry per Target, in their order: number, title, thread as State,
// issue URL and the holders with their names.
std::vector<board::IndexEntry> build_index_entries(std::span<const board::Target> targets,
                                                   std::span<const board::DisplayName> names);

// Resolves the display names of every holder in one call (none made when no
// Target is held by anyone) and replaces the Project's list in `bag.json`,
// stamped with `now_ms`; the other Projects' lists stay. A name that cannot be
// read is the id in decimal. The file is written through `writer`; the
// write's failure is the error.
Status write_targets_index(const board::DiscordOps& ops, std::span<const board::Target> targets,
                           const std::filesystem::path& config_dir, std::string_view project, std::uint64_t now_ms,
                           board::BagIndexWriter& writer);

}  // namespace tess::reconcile
