#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

// The owning agent's session digest: which turns are new since the cursor,
// and the `#< ... #>` tags the agent wrote in them.
namespace tess::host {

// A finished turn that carried input but no sequence number: its tags can
// never be placed behind the cursor, so they are reported instead of run.
struct SealedTurnGap {
  bool has_seqs = false;
  std::uint64_t min_seq = 0;
  std::uint64_t max_seq = 0;
  std::uint64_t turn = 0;  // position in `turns`, from 0
  std::uint64_t agent_entries = 0;
  bool operator==(const SealedTurnGap&) const = default;
};

struct DigestScan {
  std::optional<std::uint64_t> cursor;  // the old cursor raised to the newest turn taken
  std::vector<std::string> tags;        // in digest order
  std::vector<SealedTurnGap> gaps;      // only when the cursor moved
  bool after_predates_window = false;
};

// Takes every finished turn whose `input_seq` lies past `cursor` (all of them
// without a cursor) and collects the tags of its `Agent` entries. Only text
// that is not JSON fails ("parse digest json: ..."); an unexpected shape
// simply contributes nothing.
Result<DigestScan> parse_session_digest(std::string_view digest, std::optional<std::uint64_t> cursor);

// The trimmed, non-empty texts between `#<` and the next `#>`, in order;
// fenced blocks and inline code spans are skipped. An unterminated `#<` ends the search.
std::vector<std::string> extract_tags(std::string_view text);

// The "[tag] cursor advanced past ..." warning for one gap.
std::string describe_sealed_gap(const SealedTurnGap& gap);

}  // namespace tess::host
