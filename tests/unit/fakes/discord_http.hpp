/*
 * Test helpers that talk plain HTTP to a FakeDiscord started on a loopback port and read the time
 * from a ManualClock. The fixture owns the clock, the fake and an httplib client, in that order.
 * `call` and `multipart` build a request, `send` passes it through the client, and each answer
 * comes back as an Answer whose JSON body is already parsed. A failed transport reports a test
 * failure and returns an Answer with status 0, so later assertions fail instead of crashing.
 */
#pragma once

// Plain HTTP against the fake Discord server, for the fake's own tests.

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <string>
#include <vector>

#include "fakes/fake_discord.hpp"
#include "fakes/manual_clock.hpp"

namespace tess::fakes {

// One HTTP answer as a test inspects it: status, raw text, parsed JSON and headers.
struct Answer {
  int status = 0;
  Json body;  // null when the body is empty or not JSON
  std::string text;
  httplib::Headers headers;

  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? "" : it->second;
  }
  bool has_header(const std::string& name) const { return headers.find(name) != headers.end(); }
  // Gives the Discord error code from a JSON error body, or -1 when the body is not an object with
  // a "code". The tests use -1 to mean that no error body came back.
  int code() const { return body.is_object() && body.contains("code") ? body["code"].get<int>() : -1; }
};

// One file part of a multipart request: the form field name, the file name it claims, and its raw
// bytes.
struct Upload {
  std::string field;
  std::string filename;
  std::string bytes;
  std::string content_type = "application/octet-stream";
};

class FakeDiscordTest : public testing::Test {
 protected:
  // Points the fake at the fixture's clock and sets its bot token to "tok", which is the token
  // that `call` sends by default as "Bot tok".
  static FakeDiscord::Options options(ManualClock& clock) {
    FakeDiscord::Options o;
    o.clock = &clock;
    o.token = "tok";
    return o;
  }

  // Sends one request; `body` null sends none. The bot's token goes along unless `auth` is empty.
  Answer call(const std::string& method, const std::string& path, const Json& body = nullptr,
              std::string auth = "Bot tok") {
    httplib::Request req;
    req.method = method;
    // Tests write Discord paths without the version prefix, and it is added here.
    req.path = "/api/v10" + path;
    if (!auth.empty()) req.set_header("Authorization", auth);
    if (!body.is_null()) {
      req.body = body.dump();
      req.set_header("Content-Type", "application/json");
    }
    return send(req);
  }

  // Sends a multipart body: payload_json, then the files.
  Answer multipart(const std::string& method, const std::string& path, const Json& payload,
                   const std::vector<Upload>& files) {
    // The boundary is fixed, so a file's bytes must not contain it or the multipart body would
    // split at the wrong place.
    const std::string boundary = "fake-discord-test-boundary";
    std::string body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"payload_json\"\r\n" +
                       "Content-Type: application/json\r\n\r\n" + payload.dump() + "\r\n";
    for (const auto& f : files)
      body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + f.field + "\"; filename=\"" +
              f.filename + "\"\r\nContent-Type: " + f.content_type + "\r\n\r\n" + f.bytes + "\r\n";
    // The closing boundary ends with "--". Without it the parts are not terminated.
    body += "--" + boundary + "--\r\n";
    httplib::Request req;
    req.method = method;
    req.path = "/api/v10" + path;
    req.set_header("Authorization", "Bot tok");
    req.set_header("Content-Type", "multipart/form-data; boundary=" + boundary);
    req.body = body;
    return send(req);
  }

  // Any answer counts, including 4xx and 5xx. Only a missing response (no connection, timeout)
  // adds a failure, and it then leaves status 0 and a null body.
  Answer send(httplib::Request& req) {
    auto result = client_.send(req);
    Answer a;
    if (!result) {
      ADD_FAILURE() << "no answer for " << req.method << " " << req.path;
      return a;
    }
    a.status = result->status;
    a.text = result->body;
    a.headers = result->headers;
    // The parse does not throw. Text that is not JSON, including an empty 204 body, gives a
    // discarded value, and the next line turns that into null.
    a.body = Json::parse(a.text, nullptr, false);
    if (a.body.is_discarded()) a.body = nullptr;
    return a;
  }

  std::string id(std::uint64_t v) const { return std::to_string(v); }
  std::string channel_path(std::uint64_t channel) const { return "/channels/" + id(channel); }
  std::string message_path(std::uint64_t channel, std::uint64_t message) const {
    return channel_path(channel) + "/messages/" + id(message);
  }
  std::string guild_path() const { return "/guilds/" + id(fake_.guild_id()); }
  // Discord ids travel as decimal strings, so the "id" field is read as a string and converted to
  // a 64-bit number.
  static std::uint64_t id_of(const Json& j) { return std::stoull(j["id"].get<std::string>()); }

  // Members are built in declaration order. The fake takes the clock's address and the client
  // takes the fake's port, so this order must be kept. The clock starts at 1,750,000,000 seconds,
  // and the limit tests' reset headers are based on that value.
  ManualClock clock_{SystemTime(std::chrono::seconds(1'750'000'000))};
  FakeDiscord fake_{options(clock_)};
  httplib::Client client_{"127.0.0.1", fake_.port()};
};

}  // namespace tess::fakes
