#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

// The fixed texts that teach agents the Requests shell: the verb reference
// answered to `help`, and the process guide (an index and four sections)
// answered to `process-guide`. All texts are constant UTF-8 with "\n" line
// breaks, no tab and no line break after the last line; nothing here depends
// on the instance, its binding or GitHub.
namespace tess::shell {

// The verb reference: every verb with its synopsis and rules (91 lines).
extern const std::string_view kVerbHelpText;

// The answer to a bare `process-guide`: one entry per section.
extern const std::string_view kProcessGuideIndex;

struct ProcessGuideSection {
  std::string_view name;
  std::string_view text;
};

// The guide's sections in their fixed order: lifecycle, operator-agent,
// operator-discord, shell.
extern const std::array<ProcessGuideSection, 4> kProcessGuideSections;

// The usage named by the surplus-argument refusal.
inline constexpr std::string_view kProcessGuideUsage =
    "process-guide [lifecycle|operator-agent|operator-discord|shell]";

// The section's text for a name equal byte for byte to a section name
// (case-sensitive); nothing for any other name.
std::optional<std::string_view> process_guide_section(std::string_view name);

// "unknown section '{name}' — process-guide sections: lifecycle | ..." with
// no "error: " prefix, for callers that wrap refusals themselves.
std::string unknown_process_guide_section_message(std::string_view name);

// Answers the `process-guide` word: the argument text is cut into tokens at
// Unicode White_Space; none answers the index, one section name answers that
// section, anything else a refusal text starting with "error: ". Never fails.
std::string run_process_guide_verb(std::string_view argument_text);

}  // namespace tess::shell
