#pragma once

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fakes/fake_github.hpp"

// Small helpers shared by the loopback fakes.
namespace tess::fakes {

LoggedRequest to_logged(const httplib::Request& req);
// Splits a raw path at '/' and percent-decodes each segment.
std::vector<std::string> split_path(const std::string& raw_path);
std::string percent_decode(const std::string& text);
std::vector<std::string> split_csv(const std::string& text);
// Answers one page of `items` by the request's per_page (default 30, at most
// 100) and page (default 1), with GitHub's `Link` header.
void send_page(const httplib::Request& req, httplib::Response& res, const std::vector<nlohmann::json>& items);

}  // namespace tess::fakes
