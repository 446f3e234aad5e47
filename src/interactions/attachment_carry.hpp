#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "board/carry.hpp"
#include "core/error.hpp"
#include "github/client.hpp"
#include "http/transport.hpp"
#include "requests/attachments.hpp"

// Copying a Seed's attachments from Discord into the repository's draft
// attachments release before the mint deletes the Seed.
namespace tess::interactions {

// The largest file carried (100 MiB); reading stops one byte past it.
inline constexpr std::size_t kCarryCeiling = 104857600;
// Redirects one download follows, each to the same scheme.
inline constexpr int kDownloadRedirects = 5;

// Whether an attachment may be downloaded from `url`: https, or http to a
// loopback host (127.0.0.0/8, [::1] or localhost). Schemes and hosts are
// compared ignoring ASCII case.
bool attachment_url_allowed(std::string_view url);

// The file at `url`, read with a plain GET (no GitHub headers, no token,
// and never credentials written into the URL or a redirect's: their user
// information is dropped before each request). Refused: a URL that attachment_url_allowed refuses, a redirect to
// another scheme or to a refused URL, more than kDownloadRedirects redirects, an error status, and a body of more than
// `ceiling` bytes (reading stops one byte past the ceiling).
Result<std::string> download_attachment(const http::AgentFactory& agents, std::string_view url,
                                        std::size_t ceiling = kCarryCeiling);

// Every attachment downloaded and uploaded as the asset "{seed id}-{file
// name}" of the repository's attachments release (created as a draft on first
// need), one after another. Never fails: a file that fails at any step is
// listed as not carried and the next is still tried; without a GitHub client
// or the release, every file is not carried and nothing is downloaded. Both
// lists keep the attachments' order; the carried pairs hold the attachment's
// own name and the asset's download URL.
board::CarryOutcome carry_attachments(const github::ClientFactory& github, const http::AgentFactory& agents,
                                      std::string_view owner, std::string_view repo, std::uint64_t seed_message_id,
                                      std::span<const requests::AttachmentLink> attachments,
                                      std::size_t ceiling = kCarryCeiling);

}  // namespace tess::interactions
