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
// One page of a list, chosen by the request's per_page (default `default_per_page`,
// at most 100) and page (default 1), and GitHub's `Link` header for it (empty
// when the list fits one page).
struct Page {
  nlohmann::json items = nlohmann::json::array();
  std::string link;
};
Page page_of(const httplib::Request& req, const std::vector<nlohmann::json>& items, std::size_t default_per_page = 30);
// Answers one page of `items` as a JSON array, with the `Link` header.
void send_page(const httplib::Request& req, httplib::Response& res, const std::vector<nlohmann::json>& items);
// Percent-encodes every byte but ASCII letters, digits and -._~.
std::string percent_encode(const std::string& text);

}  // namespace tess::fakes
