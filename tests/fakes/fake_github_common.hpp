#pragma once

// Text helpers and GitHub's common answers, shared by the fake GitHub server's
// files (one per resource); not for use outside them.
#include <cstdint>
#include <string>

#include "fakes/fake_github.hpp"

namespace tess::fakes::github_fake {

inline constexpr const char* kDocs = "https://docs.github.com/rest";

std::string lower(std::string s);
bool iequals(const std::string& a, const std::string& b);
// The key of a repository: GitHub matches owner and name without regard to case.
std::string repo_key(const std::string& owner, const std::string& repo);

void send_json(httplib::Response& res, int status, const Json& body);
void not_found(httplib::Response& res);
void unprocessable(httplib::Response& res, const std::string& message);
// GitHub's answer to a create or rename that would duplicate a unique name.
void already_exists(httplib::Response& res, const std::string& resource, const std::string& field);
void invalid_field(httplib::Response& res, const std::string& resource, const std::string& field);

// Reads a decimal number of at most 19 digits; false for anything else.
bool parse_number(const std::string& text, std::uint64_t& out);

}  // namespace tess::fakes::github_fake
