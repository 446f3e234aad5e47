/*
 * Provides the shared text and answer helpers the fake's route files use. These are case folding
 * for repository keys, GitHub-shaped JSON error bodies (404, and 422 in three forms), and a strict
 * decimal parser for path segments. Every answer goes through `send_json`, which sets the status
 * and a UTF-8 JSON body together.
 */
#include "fakes/fake_github_common.hpp"

#include <httplib.h>

#include <cctype>

namespace tess::fakes::github_fake {

std::string lower(std::string s) {
  // The cast to unsigned char keeps bytes above 127 out of the range `tolower` does not accept.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool iequals(const std::string& a, const std::string& b) { return lower(a) == lower(b); }

std::string repo_key(const std::string& owner, const std::string& repo) { return lower(owner) + "/" + lower(repo); }

void send_json(httplib::Response& res, int status, const Json& body) {
  // The status and the body are set together, so helpers that call this never leave a body with a
  // stale status.
  res.status = status;
  res.set_content(body.dump(), "application/json; charset=utf-8");
}

void not_found(httplib::Response& res) {
  send_json(res, 404, {{"message", "Not Found"}, {"documentation_url", kDocs}});
}

void unprocessable(httplib::Response& res, const std::string& message) {
  send_json(res, 422, {{"message", message}, {"documentation_url", kDocs}});
}

// GitHub's answer to a create or rename that would duplicate a unique name.
void already_exists(httplib::Response& res, const std::string& resource, const std::string& field) {
  send_json(res, 422,
            {{"message", "Validation Failed"},
             {"errors", {{{"resource", resource}, {"code", "already_exists"}, {"field", field}}}},
             {"documentation_url", kDocs}});
}

void invalid_field(httplib::Response& res, const std::string& resource, const std::string& field) {
  send_json(res, 422,
            {{"message", "Validation Failed"},
             {"errors", {{{"resource", resource}, {"code", "invalid"}, {"field", field}}}},
             {"documentation_url", kDocs}});
}

bool parse_number(const std::string& text, std::uint64_t& out) {
  // A limit of 19 digits keeps `stoull` from overflowing, since 9999999999999999999 is below 2^64.
  // Empty text, signs and spaces are refused by this check and the digit loop.
  if (text.empty() || text.size() > 19) return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  out = std::stoull(text);
  return true;
}

}  // namespace tess::fakes::github_fake
