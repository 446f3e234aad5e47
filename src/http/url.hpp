#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Building request URLs: path segments and form-encoded queries. Nothing here
// knows one service from another.
namespace tess::http {

// Ordered query pairs; they go out in the order given, never reordered.
using Query = std::vector<std::pair<std::string, std::string>>;

// application/x-www-form-urlencoded: ASCII letters, digits and *-._ stay, a
// space becomes '+', every other byte %XX (upper-case hex).
std::string form_encode(std::string_view text);

// RFC 3986 path segment: unreserved characters (ASCII letters, digits, -._~)
// stay, every other byte %XX (upper-case hex). A '/' is encoded too, so the
// text stays one segment.
std::string percent_encode_segment(std::string_view text);

// `text` encoded as one path segment, or none when it is empty, "." or ".."
// (encoding leaves those as they are, and they would name another resource).
std::optional<std::string> path_segment(std::string_view text);

// Appends the pairs, form-encoded, to the URL's query; a fragment stays at the end.
std::string with_query(std::string url, const Query& query);

// The URL without the user information of its authority ("user:password@"
// up to the authority's last '@'), which an HTTP agent would otherwise send
// as credentials. A URL without "://" comes back as it is.
std::string without_user_info(std::string_view url);

}  // namespace tess::http
