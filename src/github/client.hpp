#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "credentials/token.hpp"
#include "github/kept_answers.hpp"
#include "github/records.hpp"
#include "http/transport.hpp"
#include "http/url.hpp"

namespace tess::github {

// Ordered query pairs; the client never reorders them.
using Query = http::Query;

inline constexpr std::string_view kApiVersion = "2022-11-28";
inline constexpr std::string_view kAcceptJson = "application/vnd.github+json";
inline constexpr std::string_view kUserAgent = "tessary";
inline constexpr std::size_t kPageSize = 100;

struct ClientOptions {
  std::chrono::milliseconds timeout{30000};  // per exchange: connect, send, read it all
  http::AgentFactory agent_factory;          // required: makes the client's HTTP agents
};

// The largest asset a download returns (25 MiB); one byte more is an error.
inline constexpr std::size_t kAssetCeiling = 26214400;

// What an asset download URL names: scheme://host/owner/repo/releases/download/tag/file.
struct ReleaseAssetUrl {
  std::string owner;
  std::string repo;
  std::string file_name;  // as it stands in the URL, not percent-decoded
};

// None unless `url` has the download form above (a query is ignored).
std::optional<ReleaseAssetUrl> parse_release_asset_url(std::string_view url);

class GitHubClient;

// The one way to build a client: resolves the token once (its error is
// returned unchanged) and keeps both bases without their trailing slashes.
Result<GitHubClient> new_github_client(std::string api_base, std::string uploads_base,
                                       credentials::TokenResolver resolver, ClientOptions options);

// Builds a new client (resolving the token afresh) or says why it cannot: the
// token lookup's error, or the HTTP agent's. Each caller thread gets its own.
using ClientFactory = std::function<Result<GitHubClient>()>;

// The clients `factory` builds, each reading conditionally against `answers`
// (see GitHubClient::keep_answers).
ClientFactory keeping_answers(ClientFactory factory, std::shared_ptr<KeptAnswers> answers);

// Whether a client's failure is GitHub's answer refusing the request (a 4xx
// status, whatever its kind), so that GitHub did not carry it out. Any other
// failure of a write (no answer, the time limit, a 5xx, an answer that could
// not be read) may follow a write that GitHub carried out.
bool is_refusal(const Error& error);

// The clients `factory` builds, each exchange of which ends within `timeout`
// (see GitHubClient::set_timeout): for callers that give up on GitHub soon.
ClientFactory timing_out_after(ClientFactory factory, std::chrono::milliseconds timeout);

// The blocking GitHub REST client. One HTTP agent (and so one kept-alive
// connection for reads) per client; a client belongs to one thread at a time.
//
// Errors keep their kind in the chain, under any context phrase a caller adds:
// a 401 is Unauthorized, a 404 NotFound, a 429, or a 403 that says the rate
// limit is spent, RateLimited, and any other 4xx Refused.
class GitHubClient {
 public:
  // Reads one page of a listing. The elements may be moved from; the page is
  // dropped once the reader returns, so only what the reader keeps stays.
  using PageReader = std::function<Status(std::vector<json::Value>& elements)>;

  const std::string& api_base() const { return api_base_; }
  const std::string& uploads_base() const { return uploads_base_; }
  credentials::Provenance current_provenance() const { return token_.provenance; }
  // The current token text, only so that callers can keep it out of the texts they write.
  const std::string& token_text() const { return token_.token; }

  // From now on every GET of the API base is a conditional read against
  // `answers`: it carries the validator of the answer kept for its address
  // and token (`If-None-Match` with the `ETag`, else `If-Modified-Since` with
  // the `Last-Modified`), and a 304 hands the caller the kept answer, exactly
  // as a fresh read would. A successful answer with a validator is kept; one
  // without drops what was kept. Null turns it off (the default).
  void keep_answers(std::shared_ptr<KeptAnswers> answers) { answers_ = std::move(answers); }

  // From now on every exchange, asset transfers included, ends within
  // `timeout` (connect, send, read it all) and fails as a transport failure
  // when it has not. The client's connection is dropped, so it is set before
  // the first request.
  void set_timeout(std::chrono::milliseconds timeout);

  // One API call: `path` begins with '/' and is appended to the API base as it is.
  Result<json::Value> request_json(std::string_view method, std::string_view path, const Query& query,
                                   const std::optional<json::Value>& body);
  // Every page of a list endpoint in GitHub's order, each handed to `reader`
  // as it arrives; an error of the reader ends the listing with that error.
  Status get_paginated(std::string_view path, const Query& query, const PageReader& reader);
  // Every element of every page, concatenated in GitHub's order.
  Result<std::vector<json::Value>> get_paginated(std::string_view path, const Query& query);

  // --- issues, comments, labels, links ------------------------------------
  // Owner, repository and other texts placed into a URL path are percent-encoded
  // as single segments; an empty, "." or ".." segment is refused before any request.
  // Errors of the request core and of record reading pass through unchanged.

  // Every page of the issue listing with the caller's pairs; pull requests are dropped.
  Result<std::vector<Issue>> list_issues(std::string_view owner, std::string_view repo, const Query& query);
  Result<Issue> get_issue(std::string_view owner, std::string_view repo, std::uint64_t number);
  Result<Issue> create_issue(std::string_view owner, std::string_view repo, std::string_view title,
                             std::string_view body, const std::vector<std::string>& labels);
  // Sends `patch` unchanged as the PATCH body.
  Result<Issue> update_issue(std::string_view owner, std::string_view repo, std::uint64_t number,
                             const json::Value& patch);
  // The listing with the caller's label filter; when GitHub answers it with no
  // issue at all, a scan without the filter that matches `label` ignoring ASCII case.
  Result<std::vector<Issue>> list_issues_with_label(std::string_view owner, std::string_view repo, const Query& query,
                                                    std::string_view label);
  // The listing without any "labels" pair, kept to issues carrying a label equal
  // to `label` when ASCII letters are compared without regard to case.
  Result<std::vector<Issue>> scan_issues_for_label(std::string_view owner, std::string_view repo, const Query& query,
                                                   std::string_view label);

  Result<std::vector<Comment>> list_comments(std::string_view owner, std::string_view repo, std::uint64_t number);
  Result<Comment> create_comment(std::string_view owner, std::string_view repo, std::uint64_t number,
                                 std::string_view body);
  Status update_comment(std::string_view owner, std::string_view repo, std::uint64_t comment_id, std::string_view body);
  Status delete_comment(std::string_view owner, std::string_view repo, std::uint64_t comment_id);

  Result<std::vector<Label>> list_labels(std::string_view owner, std::string_view repo);
  // Every leading '#' of `color` is dropped before sending.
  Status create_label(std::string_view owner, std::string_view repo, std::string_view name, std::string_view color,
                      std::string_view description);
  // Renames (or, with new_name == name, only recolours) the label `name`.
  Status update_label(std::string_view owner, std::string_view repo, std::string_view name, std::string_view new_name,
                      std::string_view color, std::string_view description);

  // Sub-issue links name the child by its global issue id, not its number.
  Status add_sub_issue(std::string_view owner, std::string_view repo, std::uint64_t number, std::uint64_t sub_issue_id);
  Status remove_sub_issue(std::string_view owner, std::string_view repo, std::uint64_t number,
                          std::uint64_t sub_issue_id);
  Result<std::vector<Issue>> list_sub_issues(std::string_view owner, std::string_view repo, std::uint64_t number);
  // The issue that issue `number` is a sub-issue of; none when GitHub answers
  // 404, which it does for an issue without a parent.
  Result<std::optional<Issue>> get_parent_issue(std::string_view owner, std::string_view repo, std::uint64_t number);
  // Marks issue `number` as blocked by the issue with global id `blocking_issue_id`.
  Status add_blocked_by(std::string_view owner, std::string_view repo, std::uint64_t number,
                        std::uint64_t blocking_issue_id);

  Result<Repo> get_repo(std::string_view owner, std::string_view repo);
  // The token's account and the repository; fails when the token is refused,
  // the repository is unreachable, or its issues are switched off.
  Result<std::pair<User, Repo>> verify_repo_access(std::string_view owner, std::string_view repo);

  // --- releases, assets, commits ------------------------------------------

  Result<std::vector<Release>> list_releases(std::string_view owner, std::string_view repo);
  // A published release by its tag (GitHub does not find drafts this way).
  Result<Release> get_release_by_tag(std::string_view owner, std::string_view repo, std::string_view tag);
  Result<std::vector<Asset>> list_release_assets(std::string_view owner, std::string_view repo,
                                                 std::uint64_t release_id);
  // The first draft release named "tessary-attachments", created when there is none.
  // Two callers racing on a repository without it may both create one.
  Result<Release> ensure_attachments_release(std::string_view owner, std::string_view repo);
  // Sends `bytes` as application/octet-stream to the uploads base; after a 401
  // the same bytes are sent again with the re-resolved token.
  Result<Asset> upload_release_asset(std::string_view owner, std::string_view repo, std::uint64_t release_id,
                                     std::string_view file_name, std::string_view bytes);
  // The asset's bytes, at most kAssetCeiling of them. Uses the current token on
  // an agent of its own with redirects off; follows one 302/307 without the
  // token; never re-resolves the token.
  Result<std::string> download_release_asset(std::string_view owner, std::string_view repo, std::uint64_t asset_id);
  // Finds the asset a download URL names by listing releases and their assets, then downloads it.
  Result<std::string> fetch_release_asset_by_url(std::string_view url);
  // Messages of the commits between `base` and `head` (compare), or of the
  // history of `head` without a base; at most three pages of 100.
  Result<std::vector<std::string>> list_commit_messages(std::string_view owner, std::string_view repo,
                                                        const std::optional<std::string>& base, std::string_view head);

 private:
  friend Result<GitHubClient> new_github_client(std::string api_base, std::string uploads_base,
                                                credentials::TokenResolver resolver, ClientOptions options);
  using ExchangeStep = std::function<Result<http::Response>(const std::string& token)>;

  GitHubClient(std::string api_base, std::string uploads_base, credentials::TokenResolver resolver,
               credentials::ResolvedToken token, ClientOptions options);

  // One exchange with the given token and the standard headers, then `extra`.
  Result<http::Response> send_with_token(std::string_view method, const std::string& url, const Query& query,
                                         const std::optional<json::Value>& body, const std::string& token,
                                         const http::HeaderList& extra = {});
  // A GET against the kept answers: a 304 comes back as the kept answer.
  Result<http::Response> send_conditional(const std::string& url, const Query& query, const std::string& token);
  // Runs `step` with the current token; after a 401, re-resolves the token and
  // runs it once more. Turns the final outcome into JSON or an error.
  Result<json::Value> send_with_reresolve(const ExchangeStep& step);
  // The kind of a failed answer (status 400 or above).
  static Error::Kind failure_kind(const http::Response& response);

  // Every page read into records by `read_page` (a page of elements -> the
  // records of that page). The requests are those of the whole listing even
  // when a page cannot be read: that error is returned once the listing ends,
  // after any error of a later request.
  template <class T, class ReadPage>
  Result<std::vector<T>> list_records(std::string_view path, const Query& query, ReadPage read_page) {
    std::vector<T> records;
    std::optional<Error> unread;
    TRY(get_paginated(path, query, [&](std::vector<json::Value>& elements) -> Status {
      if (unread) return {};
      Result<std::vector<T>> page = read_page(elements);
      if (!page) {
        unread = std::move(page).error();
        records = {};
        return {};
      }
      if (records.empty()) {
        records = std::move(*page);
      } else {
        records.insert(records.end(), std::make_move_iterator(page->begin()), std::make_move_iterator(page->end()));
      }
      return {};
    }));
    if (unread) return fail(std::move(*unread));
    return records;
  }

  // A fresh agent with its own options, for exchanges that must not share the
  // client's settings (the asset download switches redirects off).
  std::unique_ptr<http::Transport> make_agent(http::AgentOptions options) const;

  std::string api_base_;
  std::string uploads_base_;
  ClientOptions options_;
  std::unique_ptr<http::Transport> agent_;
  credentials::TokenResolver token_resolver_;
  credentials::ResolvedToken token_;
  std::shared_ptr<KeptAnswers> answers_;
};

}  // namespace tess::github
