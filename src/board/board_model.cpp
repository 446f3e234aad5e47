#include "board/board_model.hpp"

#include <fmt/format.h>

#include "core/text.hpp"

namespace tess::board {

namespace {

std::string_view repository_part(std::string_view project) {
  const std::size_t slash = project.find('/');
  if (slash == std::string_view::npos || slash == 0) return project;
  const std::string_view repo = project.substr(slash + 1);
  if (repo.empty() || repo.find('/') != std::string_view::npos) return project;
  return repo;
}

}  // namespace

std::string project_channel_name(std::string_view project) { return "⚙" + text::to_lower(repository_part(project)); }

std::string legacy_channel_name(std::string_view project) { return "_" + text::to_lower(repository_part(project)); }

std::string full_thread_name(std::string_view base, std::uint64_t number) { return fmt::format("{} {}", base, number); }

std::uint16_t hide_time_minutes(std::string_view base) {
  if (base == "Updates") return 60;
  if (base == "Done" || base == "Cut" || base == "Inactive Milestones") return 1440;
  return 10080;
}

}  // namespace tess::board
