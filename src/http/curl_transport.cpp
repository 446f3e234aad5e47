#include "http/curl_transport.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <mutex>
#include <string_view>

#include "core/text.hpp"

namespace tess::http {
namespace {

void global_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A body announced larger than this is not reserved in advance: a wrong or
// hostile Content-Length must not make us take memory the answer never fills.
constexpr std::size_t kReserveCeiling = std::size_t{32} << 20;

struct Sink {
  Response* response;
  std::optional<std::size_t> max_body;
  std::optional<std::size_t> announced_length;  // Content-Length of the answer being read
  bool encoded = false;                         // Content-Encoding set: the length counts compressed bytes
};

std::optional<std::size_t> parse_length(std::string_view text) {
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  std::string& body = sink->response->body;
  if (body.empty() && sink->announced_length && !sink->encoded) {
    // One allocation for the whole body instead of a growing string.
    std::size_t wanted = std::min(*sink->announced_length, kReserveCeiling);
    if (sink->max_body) wanted = std::min(wanted, *sink->max_body);
    body.reserve(wanted);
  }
  if (sink->max_body && body.size() + n > *sink->max_body) {
    body.append(data, *sink->max_body - body.size());
    sink->response->truncated = true;
    return 0;  // stop the transfer: we hold all we will ever read
  }
  body.append(data, n);
  return n;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  std::string_view line(data, n);
  if (line.substr(0, 5) == "HTTP/") {
    // A new response (after a redirect or a 100 Continue): forget the last one's headers.
    sink->response->headers.clear();
    sink->announced_length.reset();
    sink->encoded = false;
    return n;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  const std::string_view name = text::trim(line.substr(0, colon));
  const std::string_view value = text::trim(line.substr(colon + 1));
  if (text::ascii_iequals(name, "content-length")) sink->announced_length = parse_length(value);
  if (text::ascii_iequals(name, "content-encoding") && !text::ascii_iequals(value, "identity")) sink->encoded = true;
  sink->response->headers.add(std::string(name), std::string(value));
  return n;
}

// GET and HEAD only read; anything else may change something on the server.
bool is_read(std::string_view method) { return method == "GET" || method == "HEAD"; }

}  // namespace

CurlTransport::CurlTransport(AgentOptions options) : options_(options) {
  global_init_once();
  handle_ = curl_easy_init();
}

CurlTransport::~CurlTransport() {
  if (handle_ != nullptr) curl_easy_cleanup(static_cast<CURL*>(handle_));
}

Result<Response> CurlTransport::send(const Request& request) {
  auto* curl = static_cast<CURL*>(handle_);
  if (curl == nullptr) return fail("could not create an HTTP handle");
  curl_easy_reset(curl);  // keeps the connection cache, clears per-request options

  Response response;
  Sink sink{&response, request.max_body};
  char error_buffer[CURL_ERROR_SIZE] = {0};

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
  // libcurl reads 0 as no limit at all, so the exchange's own limit is never less than 1 ms.
  const std::chrono::milliseconds limit =
      request.timeout ? std::max(*request.timeout, std::chrono::milliseconds(1)) : options_.timeout;
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, options_.follow_redirects ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_UNRESTRICTED_AUTH, 0L);
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &sink);
  // libcurl decodes the body itself; without the option it asks for no encoding.
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, request.accept_compressed ? "gzip" : nullptr);
  if (!is_read(request.method)) {
    // When a kept-alive connection closes before its answer, libcurl sends the
    // request again on a new connection, unasked. The server may already have
    // acted on a write, so a write never goes out on a reused connection (no
    // silent second attempt), and its connection is closed afterwards so that
    // the kept-alive one stays the one reads share.
    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
  }

  if (request.method == "GET") {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
  } else {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.body) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body->data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
  } else if (request.method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
  }

  curl_slist* headers = nullptr;
  for (const auto& [name, value] : request.headers) headers = curl_slist_append(headers, (name + ": " + value).c_str());
  // curl adds "Expect: 100-continue" to large bodies; servers need not honour it.
  headers = curl_slist_append(headers, "Expect:");
  if (!request.body && request.method == "POST") headers = curl_slist_append(headers, "Content-Type:");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

  const CURLcode code = curl_easy_perform(curl);
  curl_slist_free_all(headers);

  if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && response.truncated)) {
    std::string what = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code);
    return fail(what);
  }
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

AgentFactory curl_agent_factory() {
  return [](const AgentOptions& options) -> std::unique_ptr<Transport> {
    return std::make_unique<CurlTransport>(options);
  };
}

}  // namespace tess::http
