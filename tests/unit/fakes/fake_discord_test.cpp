/*
 * Tests the fake's Discord REST routes over HTTP against one seeded guild or an empty one. The
 * checks cover statuses and error codes, token checks, snowflake ids, history and reaction paging,
 * multipart uploads, validation of message and command bodies, threads and archiving, pins,
 * permission overwrites, members and roles, interactions and identity records. Most tests call
 * through the shared fixture and then read the fake's own state to confirm what changed. Error
 * bodies are inspected with `error_at`, and request templates are filled by string replacement.
 */
#include "fakes/fake_discord.hpp"

#include <gtest/gtest.h>

#include <set>

#include "unit/fakes/discord_http.hpp"

namespace tess::fakes {
namespace {

// The search restarts after the inserted text, so a replacement that contains `from` (such as "+"
// to "%2B") is not replaced again. An empty `from` would never advance.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Builds `piece` n times. The tests use it to make multi-byte text of a known character count.
std::string repeat(const std::string& piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

// The first error code Discord reports at a path of a 50035 answer.
std::string error_at(const Json& body, const std::vector<std::string>& path) {
  const Json* node = &body["errors"];
  for (const auto& key : path) {
    if (!node->is_object() || !node->contains(key)) return "(nothing at " + key + ")";
    node = &(*node)[key];
  }
  if (!node->contains("_errors")) return "(no _errors)";
  return (*node)["_errors"][0]["code"].get<std::string>();
}

// A guild with a category, a text channel in it with an active public
// thread, one person and a message each of the bot and of that person.
class FakeDiscordGuild : public FakeDiscordTest {
 protected:
  // The order of the two message adds makes the human's message the newest in the channel.
  // `human_` is also added as a member with the nickname "Countess".
  void SetUp() override {
    category_ = fake_.add_category("Board");
    channel_ = fake_.add_text_channel("general", category_);
    ThreadSeed seed;
    seed.name = "Backlog 0";
    thread_ = fake_.add_thread(channel_, seed);
    human_ = fake_.add_user("ada", "Ada L.");
    fake_.add_member(human_, "Countess");
    MessageSeed post;
    post.content = "bot post";
    bot_msg_ = fake_.add_message(channel_, post);
    human_msg_ = fake_.add_human_message(channel_, human_, "hello");
  }

  // `{guild}` becomes the full "/guilds/<id>" path, while the other placeholders become bare ids.
  // That is why the cases write "{guild}/channels" but "/channels/{channel}".
  std::string expand(std::string text) const {
    text = replace_all(text, "{guild}", guild_path());
    text = replace_all(text, "{category}", id(category_));
    text = replace_all(text, "{channel}", id(channel_));
    text = replace_all(text, "{thread}", id(thread_));
    text = replace_all(text, "{human}", id(human_));
    text = replace_all(text, "{bot_msg}", id(bot_msg_));
    text = replace_all(text, "{human_msg}", id(human_msg_));
    return text;
  }

  // Sends `body_text` as given, so that a test can send text that is not JSON.
  Answer call_text(const std::string& method, const std::string& path, const std::string& body_text) {
    httplib::Request req;
    req.method = method;
    req.path = "/api/v10" + path;
    req.set_header("Authorization", "Bot tok");
    // An empty string sends no body and no Content-Type, which GET and DELETE cases need.
    if (!body_text.empty()) {
      req.body = body_text;
      req.set_header("Content-Type", "application/json");
    }
    return send(req);
  }

  std::uint64_t category_ = 0;
  std::uint64_t channel_ = 0;
  std::uint64_t thread_ = 0;
  std::uint64_t human_ = 0;
  std::uint64_t bot_msg_ = 0;
  std::uint64_t human_msg_ = 0;
};

TEST_F(FakeDiscordGuild, RoutesAnswerWithDiscordsStatusesAndCodes) {
  struct Case {
    std::string method;
    std::string path;
    std::string body;
    int status;
    int code;  // -1: no error body
  };
  // The rows run in order against one guild; only the last ones delete anything.
  const std::vector<Case> cases = {
      {"GET", "/users/@me", "", 200, -1},
      {"GET", "/users/{human}", "", 200, -1},
      {"GET", "/users/1", "", 404, 10013},
      {"GET", "/applications/@me", "", 200, -1},
      {"GET", "/oauth2/applications/@me", "", 200, -1},
      {"GET", "/gateway/bot", "", 200, -1},
      {"GET", "{guild}/channels", "", 200, -1},
      {"GET", "/guilds/1/channels", "", 404, 10004},
      {"POST", "{guild}/channels", R"({"name":"New Cat","type":4})", 201, -1},
      {"POST", "{guild}/channels", R"({"type":0})", 400, 50035},
      {"POST", "{guild}/channels", R"({"name":"x","parent_id":"{channel}"})", 400, 50035},
      {"GET", "/channels/1", "", 404, 10003},
      {"GET", "/channels/abc", "", 400, 50035},
      {"PATCH", "/channels/{thread}", R"({"auto_archive_duration":0})", 400, 50035},
      {"PATCH", "/channels/{thread}", R"({"auto_archive_duration":10080})", 200, -1},
      {"PATCH", "/channels/{channel}", R"({"name":"renamed"})", 200, -1},
      {"POST", "/channels/{thread}/threads", R"({"name":"x","type":11})", 400, 50024},
      {"GET", "/channels/{channel}/threads/archived/public", "", 200, -1},
      {"GET", "{guild}/threads/active", "", 200, -1},
      {"POST", "/channels/{category}/messages", R"({"content":"x"})", 400, 50008},
      {"POST", "/channels/{channel}/messages", "{}", 400, 50006},
      {"POST", "/channels/{channel}/messages", "{", 400, 50109},
      {"POST", "/channels/{channel}/messages", R"({"content":"hi"})", 200, -1},
      {"POST", "/channels/{thread}/messages", R"({"content":"in a thread"})", 200, -1},
      {"GET", "/channels/{channel}/messages/{human_msg}", "", 200, -1},
      {"PATCH", "/channels/{channel}/messages/{human_msg}", R"({"content":"x"})", 403, 50005},
      {"PATCH", "/channels/{channel}/messages/{bot_msg}", R"({"content":""})", 400, 50006},
      {"PATCH", "/channels/{channel}/messages/{bot_msg}", R"({"content":"edited"})", 200, -1},
      {"PUT", "/channels/{channel}/pins/{human_msg}", "", 204, -1},
      {"GET", "/channels/{channel}/pins", "", 200, -1},
      {"PUT", "/channels/{channel}/messages/{human_msg}/reactions/%F0%9F%8E%92/@me", "", 204, -1},
      {"PUT", "/channels/{channel}/messages/{human_msg}/reactions/abc/@me", "", 400, 10014},
      {"PUT", "/channels/{channel}/messages/{human_msg}/reactions/nope%3A1/@me", "", 400, 10014},
      {"GET", "/channels/{channel}/messages/{human_msg}/reactions/%F0%9F%8E%92", "", 200, -1},
      {"GET", "{guild}/roles", "", 200, -1},
      {"GET", "{guild}/members?limit=1000", "", 200, -1},
      {"GET", "{guild}/members/{human}", "", 200, -1},
      {"GET", "{guild}/members/1", "", 404, 10007},
      {"PUT", "{guild}/members/{human}/roles/1", "", 404, 10011},
      {"GET", "/nowhere", "", 404, 0},
      {"DELETE", "/users/@me", "", 405, 0},
      {"DELETE", "/channels/{channel}/messages/1", "", 404, 10008},
      {"DELETE", "/channels/{channel}/messages/{bot_msg}", "", 204, -1},
      {"DELETE", "/channels/{channel}/messages/{bot_msg}", "", 404, 10008},
  };
  // Each row's path and body are expanded with the fixture's ids. SCOPED_TRACE names the failing
  // row, because the rows share one loop.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path + " " + c.body);
    const Answer a = call_text(c.method, expand(c.path), expand(c.body));
    EXPECT_EQ(a.status, c.status) << a.text;
    EXPECT_EQ(a.code(), c.code) << a.text;
    // A 204 must have an empty body, and `send` has then parsed it to null.
    if (c.status == 204) {
      EXPECT_EQ(a.text, "");
    }
    // Code 0 rows (unknown route, wrong method) are left out. Only rows with a real Discord code
    // must carry a "message".
    if (c.code > 0) {
      EXPECT_TRUE(a.body.contains("message")) << a.text;
    }
  }
}

TEST_F(FakeDiscordGuild, RefusesRequestsWithoutTheBotToken) {
  // An empty auth sends no header. The other values fail on the scheme, the token, or the scheme's
  // case ("bot" instead of "Bot").
  for (const std::string auth : {"", "Bearer tok", "Bot wrong", "bot tok"}) {
    SCOPED_TRACE(auth);
    const Answer a = call("GET", "/users/@me", nullptr, auth);
    EXPECT_EQ(a.status, 401);
    EXPECT_EQ(a.body, Json::parse(R"({"code":0,"message":"401: Unauthorized"})"));
  }
  // Changing the token takes effect for the next request. The old "Bot tok" then fails.
  fake_.set_token("rotated");
  EXPECT_EQ(call("GET", "/users/@me").status, 401);
  EXPECT_EQ(call("GET", "/users/@me", nullptr, "Bot rotated").status, 200);
}

TEST_F(FakeDiscordGuild, IdsAreStringSnowflakesOfTheClock) {
  const Answer first = call("POST", channel_path(channel_) + "/messages", {{"content", "one"}});
  clock_.advance(std::chrono::hours(1));
  const Answer second = call("POST", channel_path(channel_) + "/messages", {{"content", "two"}});
  ASSERT_TRUE(first.body["id"].is_string());
  ASSERT_TRUE(second.body["author"]["id"].is_string());
  const auto a = id_of(first.body);
  const auto b = id_of(second.body);
  EXPECT_LT(a, b);
  EXPECT_EQ(snowflake_time(b), std::chrono::time_point_cast<std::chrono::milliseconds>(clock_.now()));
  // The timestamp sits above bit 22 of an id, in milliseconds, so ids made one hour apart differ
  // there by 3,600,000.
  EXPECT_EQ((b >> 22) - (a >> 22), 3'600'000u);
  EXPECT_EQ(second.body["timestamp"], "2025-06-15T16:06:40.000000+00:00");

  // A message seeded in the past sorts below everything made since.
  MessageSeed old;
  old.content = "yesterday";
  // A seed dated 24 hours back gets an id from that time, so it sorts below ids made later even
  // though it was added last. It also sits last in the newest-first history.
  old.at = clock_.now() - std::chrono::hours(24);
  const auto old_id = fake_.add_message(channel_, old);
  EXPECT_LT(old_id, a);
  EXPECT_EQ(fake_.history(channel_).back()["content"], "yesterday");
  // `snowflake_at` builds an id from a time point, so an id for two hours ago is below the first
  // message's id.
  EXPECT_LT(snowflake_at(clock_.now() - std::chrono::hours(2)), a);
}

TEST_F(FakeDiscordTest, HistoryPagesNewestFirstBeforeACursor) {
  const auto channel = fake_.add_text_channel("long");
  const auto person = fake_.add_user("bob");
  // Each message is a human message, so each gets an id from the clock when added.
  for (int i = 0; i < 250; ++i) fake_.add_human_message(channel, person, "m" + std::to_string(i));

  std::vector<std::uint64_t> seen;
  std::vector<std::size_t> sizes;
  std::string query = "?limit=100";
  // Pages through with `before` set to the oldest id of the last page, until an empty page comes
  // back. For 250 messages at 100 per page that gives 100, 100, 50 and then 0.
  for (;;) {
    const Answer page = call("GET", channel_path(channel) + "/messages" + query);
    ASSERT_EQ(page.status, 200) << page.text;
    sizes.push_back(page.body.size());
    if (page.body.empty()) break;
    for (const auto& m : page.body) seen.push_back(id_of(m));
    query = "?limit=100&before=" + page.body.back()["id"].get<std::string>();
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{100, 100, 50, 0}));
  ASSERT_EQ(seen.size(), 250u);
  EXPECT_TRUE(std::is_sorted(seen.rbegin(), seen.rend()));
  EXPECT_EQ(std::set<std::uint64_t>(seen.begin(), seen.end()).size(), 250u);
  // The first id seen is the newest, which is the last of the 250 messages added.
  EXPECT_EQ(fake_.message(channel, seen.front())->at("content"), "m249");

  // Without `limit` the page size is 50.
  EXPECT_EQ(call("GET", channel_path(channel) + "/messages").body.size(), 50u);
  const auto after = call("GET", channel_path(channel) + "/messages?limit=3&after=" + id(seen[10]));
  ASSERT_EQ(after.body.size(), 3u);
  // `seen` is newest first, so seen[9], seen[8] and seen[7] are the three next newer than
  // seen[10]. The page lists them newest first, so seen[7] comes first.
  EXPECT_EQ(id_of(after.body[2]), seen[9]);  // the oldest three newer than the cursor, newest first
  EXPECT_EQ(id_of(after.body[0]), seen[7]);

  // A server that ignores `before` answers the newest page again.
  fake_.set_ignore_before(true);
  const Answer again = call("GET", channel_path(channel) + "/messages?limit=100&before=" + id(seen[99]));
  EXPECT_EQ(id_of(again.body[0]), seen[0]);
}

TEST_F(FakeDiscordTest, HistoryRefusesMalformedPagingParameters) {
  const auto channel = fake_.add_text_channel("c");
  const struct {
    std::string query;
    std::string key;
    std::string code;
  } cases[] = {
      {"limit=0", "limit", "NUMBER_TYPE_MIN"},
      {"limit=101", "limit", "NUMBER_TYPE_MAX"},
      {"limit=ten", "limit", "NUMBER_TYPE_COERCE"},
      {"before=abc", "before", "NUMBER_TYPE_COERCE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const Answer a = call("GET", channel_path(channel) + "/messages?" + c.query);
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(a.code(), 50035);
    EXPECT_EQ(error_at(a.body, {c.key}), c.code);
  }
}

TEST_F(FakeDiscordTest, MultipartUploadServesTheFileAndResolvesTheEmbedImage) {
  const auto channel = fake_.add_text_channel("cards");
  const Json payload = {
      {"embeds",
       {{{"title", "Card"}, {"footer", {{"text", "acme/hub#1"}}}, {"image", {{"url", "attachment://shot.png"}}}}}}};
  // The first eight bytes are given with an explicit length because the literal contains a
  // zero-free control sequence that should be copied as written. The text after them makes the
  // file 14 bytes long.
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
  const Answer sent =
      multipart("POST", channel_path(channel) + "/messages", payload, {{"files[0]", "shot.png", png, "image/png"}});
  ASSERT_EQ(sent.status, 200) << sent.text;
  ASSERT_EQ(sent.body["attachments"].size(), 1u);
  const Json& file = sent.body["attachments"][0];
  EXPECT_EQ(file["filename"], "shot.png");
  EXPECT_EQ(file["size"], png.size());
  const std::string url = file["url"];
  // The served link lives under the fake's origin, in a path that starts with the channel id, and
  // carries a query after the file name.
  EXPECT_EQ(url.rfind(fake_.origin() + "/attachments/" + id(channel) + "/", 0), 0u) << url;
  EXPECT_NE(url.find("/shot.png?"), std::string::npos) << url;
  EXPECT_EQ(sent.body["embeds"][0]["image"]["url"], url);

  const auto logged = fake_.requests().back();
  EXPECT_TRUE(logged.multipart);
  // For a multipart request the log stores payload_json as the body and keeps each file's field
  // and bytes separately.
  EXPECT_EQ(Json::parse(logged.body), payload);
  ASSERT_EQ(logged.files.size(), 1u);
  EXPECT_EQ(logged.files[0].field, "files[0]");
  EXPECT_EQ(logged.files[0].bytes, png);

  // The link needs no token, as Discord's CDN links do not.
  const std::string file_path = url.substr(fake_.origin().size());
  auto download = client_.Get(file_path.c_str());
  ASSERT_TRUE(download);
  EXPECT_EQ(download->status, 200);
  EXPECT_EQ(download->body, png);

  // An edit with an empty attachment list drops the file and its link.
  const std::string msg = message_path(channel, id_of(sent.body));
  const Answer cleared = call("PATCH", msg, {{"attachments", Json::array()}});
  EXPECT_TRUE(cleared.body["attachments"].empty()) << cleared.text;
  EXPECT_EQ(cleared.body["embeds"][0]["image"]["url"], "attachment://shot.png");
  EXPECT_EQ(client_.Get(file_path.c_str())->status, 404);

  // A multipart edit adds a new file under the name its attachment entry gives.
  const Answer replaced = multipart("PATCH", msg, {{"attachments", {{{"id", 0}, {"filename", "c.png"}}}}},
                                    {{"files[0]", "b.png", "new", "image/png"}});
  ASSERT_EQ(replaced.body["attachments"].size(), 1u) << replaced.text;
  EXPECT_EQ(replaced.body["attachments"][0]["filename"], "c.png");
  EXPECT_EQ(*fake_.attachment_bytes(id_of(replaced.body["attachments"][0])), "new");
}

TEST_F(FakeDiscordTest, MessageBodiesAreCheckedAsDiscordChecksThem) {
  const auto channel = fake_.add_text_channel("c");
  const std::string button = R"({"type":2,"style":1,"label":"L","custom_id":"x"})";
  // Six buttons in one row, each with its own custom_id, so the only fault is the count.
  const std::string row_of_six = R"({"type":1,"components":[)" + button + "," + replace_all(button, "\"x\"", "\"y\"") +
                                 "," + replace_all(button, "\"x\"", "\"z\"") + "," +
                                 replace_all(button, "\"x\"", "\"w\"") + "," + replace_all(button, "\"x\"", "\"v\"") +
                                 "," + replace_all(button, "\"x\"", "\"u\"") + "]}";
  const struct {
    std::string name;
    std::string body;               // JSON, with {long:N} standing for N letters and {e:N} for N "é"
    std::vector<std::string> path;  // empty: accepted
    std::string code;
  } cases[] = {
      {"empty embed url", R"({"embeds":[{"title":"t","url":""}]})", {"embeds", "0", "url"}, "URL_TYPE_INVALID_URL"},
      {"footer without text",
       R"({"embeds":[{"title":"t","footer":{}}]})",
       {"embeds", "0", "footer", "text"},
       "BASE_TYPE_REQUIRED"},
      {"image not a link",
       R"({"embeds":[{"image":{"url":"shot.png"}}]})",
       {"embeds", "0", "image", "url"},
       "URL_TYPE_INVALID_URL"},
      {"long description",
       R"({"embeds":[{"description":"{long:4097}"}]})",
       {"embeds", "0", "description"},
       "BASE_TYPE_MAX_LENGTH"},
      {"colour out of range",
       R"({"embeds":[{"title":"t","color":16777216}]})",
       {"embeds", "0", "color"},
       "NUMBER_TYPE_MAX"},
      {"eleven embeds",
       R"({"embeds":[{"title":"t"},{"title":"t"},{"title":"t"},{"title":"t"},{"title":"t"},
         {"title":"t"},{"title":"t"},{"title":"t"},{"title":"t"},{"title":"t"},{"title":"t"}]})",
       {"embeds"},
       "BASE_TYPE_MAX_LENGTH"},
      {"embeds over 6000 characters",
       R"({"embeds":[{"description":"{long:4000}"},{"description":"{long:2001}"}]})",
       {"embeds"},
       "MAX_EMBED_SIZE_EXCEEDED"},
      {"button without custom id",
       R"({"components":[{"type":1,"components":[{"type":2,"style":1,"label":"A"}]}]})",
       {"components", "0", "components", "0", "custom_id"},
       "BASE_TYPE_REQUIRED"},
      {"six buttons",
       R"({"components":[)" + row_of_six + "]}",
       {"components", "0", "components"},
       "BASE_TYPE_BAD_LENGTH"},
      {"duplicate custom id",
       R"({"components":[{"type":1,"components":[)" + button + "," + button + "]}]}",
       {"components", "0", "components", "1", "custom_id"},
       "COMPONENT_CUSTOM_ID_DUPLICATED"},
      {"button outside a row", R"({"components":[)" + button + "]}", {"components", "0", "type"}, "BASE_TYPE_CHOICES"},
      {"exclusive mentions",
       R"({"content":"x","allowed_mentions":{"parse":["users"],"users":["1"]}})",
       {"allowed_mentions"},
       "MESSAGE_ALLOWED_MENTIONS_PARSE_EXCLUSIVE"},
      {"2001 characters", R"({"content":"{e:2001}"})", {"content"}, "BASE_TYPE_MAX_LENGTH"},
      {"embed title of 257 characters",
       R"({"embeds":[{"title":"{long:257}"}]})",
       {"embeds", "0", "title"},
       "BASE_TYPE_MAX_LENGTH"},
      {"embed title of 256 characters", R"({"embeds":[{"title":"{long:256}"}]})", {}, ""},
      {"footer of 2049 characters",
       R"({"embeds":[{"footer":{"text":"{long:2049}"}}]})",
       {"embeds", "0", "footer", "text"},
       "BASE_TYPE_MAX_LENGTH"},
      {"field value of 1025 characters",
       R"({"embeds":[{"fields":[{"name":"n","value":"{long:1025}"}]}]})",
       {"embeds", "0", "fields", "0", "value"},
       "BASE_TYPE_MAX_LENGTH"},
      {"button label of 81 characters",
       R"({"components":[{"type":1,"components":[{"type":2,"style":1,"label":"{long:81}","custom_id":"x"}]}]})",
       {"components", "0", "components", "0", "label"},
       "BASE_TYPE_MAX_LENGTH"},
      {"menu option label of 101 characters",
       R"({"components":[{"type":1,"components":[{"type":3,"custom_id":"s","options":[{"label":"{long:101}","value":"v"}]}]}]})",
       {"components", "0", "components", "0", "options", "0", "label"},
       "BASE_TYPE_MAX_LENGTH"},
      {"2000 characters in 4000 bytes", R"({"content":"{e:2000}"})", {}, ""},
      {"mentions of users only", R"({"content":"<@1> @everyone","allowed_mentions":{"parse":["users"]}})", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = c.body;
    // Longer placeholders cannot match shorter ones, because the closing brace is part of each
    // pattern. Each {long:N} becomes N copies of 'd'.
    for (const int n : {4097, 4000, 2049, 2001, 1025, 257, 256, 101, 81})
      text = replace_all(text, "{long:" + std::to_string(n) + "}", std::string(n, 'd'));
    // "é" takes two bytes in UTF-8, so 2000 of them are 4000 bytes. The accepted 2000 row shows
    // that content length is counted in characters, not bytes.
    for (const int n : {2001, 2000}) text = replace_all(text, "{e:" + std::to_string(n) + "}", repeat("é", n));
    const Answer a = call("POST", channel_path(channel) + "/messages", Json::parse(text));
    // Rows with no path must be accepted. The rest must be refused as an invalid form body, with
    // the given code at the given path.
    if (c.path.empty()) {
      EXPECT_EQ(a.status, 200) << a.text;
      continue;
    }
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(a.code(), 50035);
    EXPECT_EQ(a.body["message"], "Invalid Form Body");
    EXPECT_EQ(error_at(a.body, c.path), c.code) << a.text;
  }
}

TEST_F(FakeDiscordGuild, ThreadsAreMadeAsDiscordMakesThem) {
  // Type 11 asks for a public thread. The answer shows the default auto-archive of 1440 and the
  // thread not archived.
  const Answer made = call("POST", channel_path(channel_) + "/threads", {{"name", "Seeds 0"}, {"type", 11}});
  ASSERT_EQ(made.status, 201) << made.text;
  EXPECT_EQ(made.body["type"], 11);
  EXPECT_EQ(made.body["parent_id"], id(channel_));
  EXPECT_EQ(made.body["thread_metadata"]["auto_archive_duration"], 1440);
  EXPECT_EQ(made.body["thread_metadata"]["archived"], false);
  // A public thread without a starter message leaves its notice in the parent.
  const Json notice = fake_.history(channel_).front();
  EXPECT_EQ(notice["type"], 18);
  EXPECT_EQ(notice["content"], "Seeds 0");
  EXPECT_EQ(notice["author"]["id"], id(fake_.bot_id()));
  EXPECT_EQ(notice["message_reference"]["channel_id"], made.body["id"]);

  // Without a type Discord makes a private thread, and no notice.
  const auto before = fake_.history(channel_).size();
  // With no type given, the fake makes a type 12 thread and posts nothing in the parent.
  const Answer untyped = call("POST", channel_path(channel_) + "/threads", {{"name", "Updates 0"}});
  EXPECT_EQ(untyped.body["type"], 12);
  EXPECT_EQ(fake_.history(channel_).size(), before);

  const Answer renamed = call("PATCH", channel_path(id_of(made.body)), {{"name", "Seeds 1"}});
  EXPECT_EQ(renamed.body["name"], "Seeds 1");
  EXPECT_EQ(fake_.channel(id_of(made.body))->at("name"), "Seeds 1");
}

TEST_F(FakeDiscordGuild, AnArchivedThreadRefusesChangesUntilItIsReopened) {
  ThreadSeed seed;
  seed.name = "Done 0";
  seed.archived = true;
  const auto thread = fake_.add_thread(channel_, seed);
  MessageSeed post;
  post.content = "card";
  const auto msg = fake_.add_message(thread, post);

  // Renaming, reacting, editing, deleting and pinning inside an archived thread are all refused
  // with 50083.
  for (const auto& [method, path, body] : std::vector<std::tuple<std::string, std::string, Json>>{
           {"PATCH", channel_path(thread), {{"name", "Done 1"}}},
           {"PUT", message_path(thread, msg) + "/reactions/%F0%9F%8E%92/@me", nullptr},
           {"PATCH", message_path(thread, msg), {{"content", "x"}}},
           {"DELETE", message_path(thread, msg), nullptr},
           {"PUT", channel_path(thread) + "/pins/" + id(msg), nullptr},
       }) {
    SCOPED_TRACE(method + " " + path);
    const Answer a = call(method, path, body);
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(a.code(), 50083);
  }

  // One PATCH can unarchive and rename together, since "archived": false is applied before the
  // change is checked.
  const Answer reopened = call("PATCH", channel_path(thread), {{"archived", false}, {"name", "Done 1"}});
  EXPECT_EQ(reopened.status, 200) << reopened.text;
  EXPECT_EQ(reopened.body["thread_metadata"]["archived"], false);
  EXPECT_EQ(reopened.body["name"], "Done 1");

  // A message wakes an archived thread, unless the thread is locked.
  fake_.set_thread_archived(thread, true);
  EXPECT_EQ(call("POST", channel_path(thread) + "/messages", {{"content", "wake"}}).status, 200);
  EXPECT_EQ(fake_.channel(thread)->at("thread_metadata")["archived"], false);
  fake_.set_thread_archived(thread, true, true);
  EXPECT_EQ(call("POST", channel_path(thread) + "/messages", {{"content", "wake"}}).code(), 50083);
}

TEST_F(FakeDiscordGuild, ArchivedPublicThreadsComeInPagesNewestArchiveFirst) {
  // Two threads per page, so three public archived threads need two pages.
  fake_.set_archived_page_size(2);
  auto archived = [&](const std::string& name, std::uint64_t parent, int hours_ago, int type = 11) {
    ThreadSeed seed;
    seed.name = name;
    seed.type = type;
    seed.archived = true;
    seed.archived_at = clock_.now() - std::chrono::hours(hours_ago);
    return fake_.add_thread(parent, seed);
  };
  const auto old_one = archived("Cut 0", channel_, 30);
  const auto newest = archived("Done 0", channel_, 1);
  const auto middle = archived("Shelved 0", channel_, 5);
  // A private (type 12) thread and a thread under another channel are archived too, and must not
  // appear in this channel's public list.
  archived("Private", channel_, 2, 12);
  const auto elsewhere = fake_.add_text_channel("other");
  archived("Backlog 0", elsewhere, 3);

  const Answer first = call("GET", channel_path(channel_) + "/threads/archived/public");
  ASSERT_EQ(first.body["threads"].size(), 2u) << first.text;
  EXPECT_EQ(id_of(first.body["threads"][0]), newest);
  EXPECT_EQ(id_of(first.body["threads"][1]), middle);
  EXPECT_EQ(first.body["has_more"], true);
  // The cursor is the last thread's archive time. Its "+" is encoded as %2B because a bare "+" in
  // a query can be decoded as a space.
  const std::string cursor = first.body["threads"][1]["thread_metadata"]["archive_timestamp"];
  const Answer second =
      call("GET", channel_path(channel_) + "/threads/archived/public?before=" + replace_all(cursor, "+", "%2B"));
  ASSERT_EQ(second.body["threads"].size(), 1u) << second.text;
  EXPECT_EQ(id_of(second.body["threads"][0]), old_one);
  EXPECT_EQ(second.body["has_more"], false);

  // Archived threads are not active, so only the fixture's thread is listed.
  const Answer active = call("GET", guild_path() + "/threads/active");
  ASSERT_EQ(active.body["threads"].size(), 1u);
  EXPECT_EQ(id_of(active.body["threads"][0]), thread_);
}

TEST_F(FakeDiscordGuild, ReactionsKeepWhoReactedAndPageByUserId) {
  const auto bea = fake_.add_user("bea");
  const auto cy = fake_.add_user("cy");
  fake_.add_reaction(channel_, human_msg_, "🎒", cy);
  fake_.add_reaction(channel_, human_msg_, "🎒", bea);
  const std::string bag = message_path(channel_, human_msg_) + "/reactions/%F0%9F%8E%92";
  EXPECT_EQ(call("PUT", bag + "/@me").status, 204);
  // Who reacted is kept in the order they reacted, with the bot added last through @me.
  EXPECT_EQ(fake_.reaction_users(human_msg_, "🎒"), (std::vector<std::uint64_t>{cy, bea, fake_.bot_id()}));

  const Json shown = fake_.message(channel_, human_msg_)->at("reactions");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]["emoji"], Json::parse(R"({"id":null,"name":"🎒"})"));
  // The message shows one entry for the emoji, with its count and whether the bot is among those
  // who reacted.
  EXPECT_EQ(shown[0]["count"], 3);
  EXPECT_EQ(shown[0]["me"], true);

  // Listed by user id, two at a time.
  const Answer page = call("GET", bag + "?limit=2");
  ASSERT_EQ(page.body.size(), 2u);
  EXPECT_EQ(id_of(page.body[0]), fake_.bot_id());
  EXPECT_EQ(id_of(page.body[1]), bea);
  const Answer rest = call("GET", bag + "?limit=2&after=" + id(bea));
  ASSERT_EQ(rest.body.size(), 1u);
  EXPECT_EQ(id_of(rest.body[0]), cy);

  EXPECT_EQ(call("DELETE", bag + "/@me").status, 204);
  EXPECT_EQ(call("DELETE", bag + "/" + id(bea)).status, 204);
  const Json left = fake_.message(channel_, human_msg_)->at("reactions")[0];
  EXPECT_EQ(left["count"], 1);
  // After the bot's and bea's reactions are removed, only cy's is left, and "me" turns false.
  EXPECT_EQ(left["me"], false);

  // A custom emoji of the guild goes by name:id, the colon encoded or not.
  const auto blob = fake_.add_emoji("blob");
  EXPECT_EQ(call("PUT", message_path(channel_, human_msg_) + "/reactions/blob%3A" + id(blob) + "/@me").status, 204);
  EXPECT_EQ(call("GET", message_path(channel_, human_msg_) + "/reactions/blob:" + id(blob)).body.size(), 1u);
  // The custom emoji is the message's second reaction entry, and it carries the emoji's id.
  EXPECT_EQ(fake_.message(channel_, human_msg_)->at("reactions")[1]["emoji"]["id"], id(blob));

  // An emoji sent as raw bytes is not a valid request line.
  client_.set_url_encode(false);
  EXPECT_EQ(call("PUT", message_path(channel_, human_msg_) + "/reactions/🎒/@me").status, 400);
}

TEST_F(FakeDiscordGuild, PinsListTheLatestPinFirstAndLeaveANotice) {
  const std::string pins = channel_path(channel_) + "/pins/";
  ASSERT_EQ(call("PUT", pins + id(bot_msg_)).status, 204);
  // One second between the pins gives them distinct pin times, which is what puts the human's
  // message first.
  clock_.advance(std::chrono::seconds(1));
  ASSERT_EQ(call("PUT", pins + id(human_msg_)).status, 204);
  // Pinning an already pinned message still answers 204, but it adds no second notice, so history
  // holds 4 entries: two notices and two messages.
  EXPECT_EQ(call("PUT", pins + id(human_msg_)).status, 204);  // already pinned: nothing more

  const Answer listed = call("GET", channel_path(channel_) + "/pins");
  ASSERT_EQ(listed.body.size(), 2u);
  EXPECT_EQ(id_of(listed.body[0]), human_msg_);
  EXPECT_EQ(listed.body[1]["pinned"], true);

  const auto history = fake_.history(channel_);
  ASSERT_EQ(history.size(), 4u);
  EXPECT_EQ(history[0]["type"], 6);
  EXPECT_EQ(history[0]["message_reference"]["message_id"], id(human_msg_));
  EXPECT_EQ(history[1]["type"], 6);

  // This paged pins route wraps each message in an "items" entry and reports "has_more".
  const Answer paged = call("GET", channel_path(channel_) + "/messages/pins?limit=1");
  ASSERT_EQ(paged.body["items"].size(), 1u);
  EXPECT_EQ(id_of(paged.body["items"][0]["message"]), human_msg_);
  EXPECT_EQ(paged.body["has_more"], true);

  EXPECT_EQ(call("DELETE", pins + id(human_msg_)).status, 204);
  ASSERT_EQ(fake_.pins(channel_).size(), 1u);
  EXPECT_EQ(id_of(fake_.pins(channel_)[0]), bot_msg_);
  // A pin notice is a system message: it cannot be pinned itself.
  EXPECT_EQ(call("PUT", pins + history[0]["id"].get<std::string>()).code(), 50021);
}

TEST_F(FakeDiscordGuild, PermissionOverwritesDecideWhatTheBotMay) {
  // Fills the overwrite templates with the @everyone role (whose id is the guild id), the bot's
  // role, the bot user, and permission bits written as decimal strings.
  auto expand_ids = [&](std::string text) {
    text = replace_all(text, "{everyone}", id(fake_.guild_id()));
    text = replace_all(text, "{bot_role}", id(fake_.bot_role_id()));
    text = replace_all(text, "{bot}", id(fake_.bot_id()));
    text = replace_all(text, "{send}", std::to_string(perm::kSendMessages));
    text = replace_all(text, "{view}", std::to_string(perm::kViewChannel));
    return replace_all(text, "{history}", std::to_string(perm::kReadMessageHistory));
  };
  const struct {
    std::string name;
    std::string overwrites;
    std::string method;
    std::string body;
    int status;
    int code;
  } cases[] = {
      {"bot role denied sending", R"([{"id":"{bot_role}","type":0,"allow":"0","deny":"{send}"}])", "POST",
       R"({"content":"x"})", 403, 50013},
      {"everyone denied, the bot allowed",
       R"([{"id":"{everyone}","type":0,"allow":"0","deny":"{send}"},{"id":"{bot}","type":1,"allow":"{send}","deny":"0"}])",
       "POST", R"({"content":"x"})", 200, -1},
      {"channel hidden from everyone", R"([{"id":"{everyone}","type":0,"allow":"0","deny":"{view}"}])", "GET", "", 403,
       50001},
      {"history hidden: an empty page", R"([{"id":"{bot_role}","type":0,"allow":"0","deny":"{history}"}])", "GET", "",
       200, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh channel with its own overwrites and one human message, so a GET has
    // something it could return.
    const auto channel = fake_.add_text_channel("c", std::nullopt, Json::parse(expand_ids(c.overwrites)));
    fake_.add_human_message(channel, human_, "there");
    const Answer a =
        call(c.method, channel_path(channel) + "/messages", c.body.empty() ? Json(nullptr) : Json::parse(c.body));
    EXPECT_EQ(a.status, c.status) << a.text;
    EXPECT_EQ(a.code(), c.code) << a.text;
    // When history reading is denied, GET still answers 200 but with no messages.
    if (c.method == "GET" && c.status == 200) {
      EXPECT_TRUE(a.body.empty());
    }
  }

  // A channel made in a category without overwrites takes the category's.
  const Json hidden = Json::parse(expand_ids(R"([{"id":"{everyone}","type":0,"allow":"0","deny":"{view}"}])"));
  const auto private_cat = fake_.add_category("Staff", hidden);
  // No overwrites are given, so the channel copies the category's overwrites. Its name is
  // lowercased, with the space turned into a hyphen.
  const Answer made = call("POST", guild_path() + "/channels", {{"name", "Ops Room"}, {"parent_id", id(private_cat)}});
  EXPECT_EQ(made.body["permission_overwrites"], hidden);
  EXPECT_EQ(made.body["name"], "ops-room");

  // A bot that may make channels but not threads (neither through its role nor through @everyone).
  fake_.set_role_permissions(fake_.bot_role_id(), perm::kBotDefault & ~perm::kCreatePublicThreads);
  // With the thread permission removed from the bot's role alone, the thread is still created
  // (201), since @everyone grants it. Once @everyone also loses it, the request is refused with
  // 50013. Channel creation is unaffected throughout.
  EXPECT_EQ(call("POST", channel_path(channel_) + "/threads", {{"name", "T"}, {"type", 11}}).status, 201);
  fake_.set_everyone_permissions(perm::kEveryoneDefault & ~perm::kCreatePublicThreads);
  EXPECT_EQ(call("POST", guild_path() + "/channels", {{"name", "fresh"}}).status, 201);
  EXPECT_EQ(call("POST", channel_path(channel_) + "/threads", {{"name", "T"}, {"type", 11}}).code(), 50013);
}

TEST_F(FakeDiscordGuild, RolesAndMembersAnswerAsTheGuildHoldsThem) {
  const auto bea = fake_.add_user("bea");
  fake_.add_member(bea);
  const Answer member = call("GET", guild_path() + "/members/" + id(human_));
  EXPECT_EQ(member.body["nick"], "Countess");
  EXPECT_EQ(member.body["user"]["global_name"], "Ada L.");
  EXPECT_EQ(member.body["user"]["username"], "ada");

  // Members come by user id; "after" pages on.
  const Answer all = call("GET", guild_path() + "/members?limit=1000");
  // The fixture has three members: the bot, ada and bea. They are listed by user id, and the bot
  // has the lowest id.
  ASSERT_EQ(all.body.size(), 3u);
  EXPECT_EQ(id_of(all.body[0]["user"]), fake_.bot_id());
  // Without `limit` only one member comes back.
  EXPECT_EQ(call("GET", guild_path() + "/members").body.size(), 1u);
  const Answer after = call("GET", guild_path() + "/members?limit=1000&after=" + id(human_));
  ASSERT_EQ(after.body.size(), 1u);
  EXPECT_EQ(id_of(after.body[0]["user"]), bea);

  const Answer role = call("POST", guild_path() + "/roles", {{"name", "tessarist:_hub"}});
  ASSERT_EQ(role.status, 200) << role.text;
  // The guild starts with only @everyone, so the new role gets position 1.
  EXPECT_EQ(role.body["position"], 1);
  const std::string grant = guild_path() + "/members/" + id(bea) + "/roles/" + role.body["id"].get<std::string>();
  EXPECT_EQ(call("PUT", grant).status, 204);
  EXPECT_EQ(fake_.member(bea)->at("roles"), Json::array({role.body["id"]}));
  EXPECT_EQ(call("DELETE", grant).status, 204);
  EXPECT_TRUE(fake_.member(bea)->at("roles").empty());

  const auto high = fake_.add_role("Admins", 0, true);
  // The bot cannot grant this role. The test expects code 50013.
  EXPECT_EQ(call("PUT", guild_path() + "/members/" + id(bea) + "/roles/" + id(high)).code(), 50013);
  fake_.remove_member(bea);
  EXPECT_EQ(call("GET", guild_path() + "/members/" + id(bea)).code(), 10007);
}

TEST_F(FakeDiscordGuild, GuildCommandsAreCheckedAndReplacedByName) {
  const std::string path = "/applications/" + id(fake_.application_id()) + guild_path() + "/commands";
  const Json user_option = {{"type", 6}, {"name", "user"}, {"description", "Who"}, {"required", true}};
  const Json tessarist = {{"name", "tessarist"},
                          {"description", "Manage"},
                          {"options",
                           {{{"type", 1}, {"name", "add"}, {"description", "Grant"}, {"options", {user_option}}},
                            {{"type", 1}, {"name", "remove"}, {"description", "Revoke"}, {"options", {user_option}}}}}};
  const Answer created = call("POST", path, tessarist);
  ASSERT_EQ(created.status, 201) << created.text;
  Json changed = tessarist;
  changed["description"] = "Manage roles";
  // A second POST with the same name replaces the existing command. It answers 200 instead of 201,
  // keeps the id, and stores the new fields.
  const Answer replaced = call("POST", path, changed);
  EXPECT_EQ(replaced.status, 200);
  EXPECT_EQ(replaced.body["id"], created.body["id"]);
  ASSERT_EQ(fake_.guild_commands().size(), 1u);
  EXPECT_EQ(fake_.guild_commands()[0]["description"], "Manage roles");
  EXPECT_EQ(fake_.guild_commands()[0]["options"], tessarist["options"]);

  const struct {
    std::string name;
    std::string body;
    std::vector<std::string> path;
  } refused[] = {
      {"upper case name", R"({"name":"Request","description":"d"})", {"name"}},
      {"long description", R"({"name":"request","description":"{long}"})", {"description"}},
      {"required after optional",
       R"({"name":"r","description":"d","options":[{"type":3,"name":"a","description":"d"},
           {"type":4,"name":"b","description":"d","required":true}]})",
       {"options", "1", "required"}},
      {"bounds on a user option",
       R"({"name":"r","description":"d","options":[{"type":6,"name":"u","description":"d","min_value":1}]})",
       {"options", "0", "min_value"}},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    const Answer a = call("POST", path, Json::parse(replace_all(c.body, "{long}", std::string(101, 'd'))));
    EXPECT_EQ(a.code(), 50035) << a.text;
    // Each refusal must name an error at the given path. `error_at` returns text starting with "("
    // only when nothing is there.
    EXPECT_NE(error_at(a.body, c.path).front(), '(') << a.text;
  }
  // An application id other than the fake's own is refused with 50001.
  EXPECT_EQ(call("POST", "/applications/1" + guild_path() + "/commands", tessarist).code(), 50001);
}

TEST_F(FakeDiscordGuild, InteractionRepliesFollowTheCallbackRules) {
  InteractionSeed command;
  command.channel_id = channel_;
  command.user_id = human_;
  const auto asked = fake_.add_interaction(command);
  const std::string callback = "/interactions/" + id(asked.id) + "/" + asked.token + "/callback";
  const std::string hook = "/webhooks/" + id(fake_.application_id()) + "/" + asked.token;

  // Interaction callbacks and webhooks send no Authorization header (auth ""). The interaction
  // token in the path is what is checked, and a wrong one gives 10062.
  EXPECT_EQ(call("POST", "/interactions/" + id(asked.id) + "/wrong/callback", {{"type", 4}}, "").code(), 10062);
  EXPECT_EQ(call("POST", callback, {{"type", 6}}, "").code(), 50035);  // a deferred update needs a component
  const Answer replied =
      call("POST", callback, {{"type", 4}, {"data", {{"content", "Bot owner only."}, {"flags", 64}}}}, "");
  EXPECT_EQ(replied.status, 204) << replied.text;
  // An interaction accepts only one initial callback, so a second reply is refused with 40060.
  EXPECT_EQ(call("POST", callback, {{"type", 4}, {"data", {{"content", "again"}}}}, "").code(), 40060);
  const auto record = fake_.interaction(asked.id);
  ASSERT_TRUE(record->original);
  EXPECT_EQ(fake_.message_by_id(*record->original)->at("flags"), 64);
  // The reply used flags 64, so it is stored by id and reachable as the original, but it is not
  // part of the channel's history.
  EXPECT_FALSE(fake_.message(channel_, *record->original));  // private: not in the channel's history

  EXPECT_EQ(call("GET", hook + "/messages/@original", nullptr, "").body["content"], "Bot owner only.");
  // A wrong application id in the webhook path gives 10015, and a wrong token gives 50027.
  EXPECT_EQ(call("GET", "/webhooks/1/" + asked.token + "/messages/@original", nullptr, "").code(), 10015);
  EXPECT_EQ(call("GET", "/webhooks/" + id(fake_.application_id()) + "/nope/messages/@original", nullptr, "").code(),
            50027);

  // Deferred, then filled in by an edit of the original response.
  const auto deferred = fake_.add_interaction(command);
  const std::string deferred_hook = "/webhooks/" + id(fake_.application_id()) + "/" + deferred.token;
  // Type 5 defers the reply. With with_response=true the callback answers 200 with a body that
  // marks the response as loading, instead of 204.
  const Answer loading =
      call("POST", "/interactions/" + id(deferred.id) + "/" + deferred.token + "/callback?with_response=true",
           {{"type", 5}, {"data", {{"flags", 64}}}}, "");
  ASSERT_EQ(loading.status, 200) << loading.text;
  EXPECT_EQ(loading.body["interaction"]["response_message_loading"], true);
  const Answer filled = call("PATCH", deferred_hook + "/messages/@original", {{"content", "### #7 — Title"}}, "");
  EXPECT_EQ(filled.body["content"], "### #7 — Title");
  // Editing @original fills in the deferred reply and keeps the flags 64 set at deferral.
  EXPECT_EQ(filled.body["flags"], 64);

  // A component on a private message: update it, then delete it.
  const auto menu = fake_.add_interaction(command);
  ASSERT_EQ(call("POST", "/interactions/" + id(menu.id) + "/" + menu.token + "/callback",
                 {{"type", 4}, {"data", {{"content", "pick"}, {"flags", 64}}}}, "")
                .status,
            204);
  InteractionSeed press;
  // Type 3 marks a component interaction on the private "pick" message. Callback type 7 then
  // rewrites that message in place.
  press.type = 3;
  press.channel_id = channel_;
  press.message_id = *fake_.interaction(menu.id)->original;
  const auto pressed = fake_.add_interaction(press);
  const std::string pressed_hook = "/webhooks/" + id(fake_.application_id()) + "/" + pressed.token;
  EXPECT_EQ(call("POST", "/interactions/" + id(pressed.id) + "/" + pressed.token + "/callback",
                 {{"type", 7}, {"data", {{"content", "#7 → wip …"}, {"components", Json::array()}}}}, "")
                .status,
            204);
  EXPECT_EQ(fake_.message_by_id(press.message_id)->at("content"), "#7 → wip …");
  EXPECT_EQ(call("DELETE", pressed_hook + "/messages/@original", nullptr, "").status, 204);
  EXPECT_FALSE(fake_.message_by_id(press.message_id));
  // Once @original is deleted, the message is gone and reading it gives 10008.
  EXPECT_EQ(call("GET", pressed_hook + "/messages/@original", nullptr, "").code(), 10008);

  // A deferred update, then a private follow-up.
  const auto edited = fake_.add_interaction(press);
  const std::string edited_hook = "/webhooks/" + id(fake_.application_id()) + "/" + edited.token;
  // A follow-up before any callback is refused with 10015. After a type 6 callback, follow-ups are
  // accepted and recorded.
  EXPECT_EQ(call("POST", edited_hook, {{"content", "too early"}}, "").code(), 10015);
  EXPECT_EQ(call("POST", "/interactions/" + id(edited.id) + "/" + edited.token + "/callback", {{"type", 6}}, "").status,
            204);
  const Answer follow = call("POST", edited_hook, {{"content", "GitHub write failed: x"}, {"flags", 64}}, "");
  EXPECT_EQ(follow.status, 200) << follow.text;
  EXPECT_EQ(fake_.interaction(edited.id)->followups, (std::vector<std::uint64_t>{id_of(follow.body)}));
  EXPECT_EQ(fake_.interaction(edited.id)->callbacks, (std::vector<Json>{Json::parse(R"({"type":6})")}));
  // Follow-ups have the same 2000-character content limit as channel messages.
  const Answer too_long = call("POST", edited_hook, {{"content", std::string(2001, 'x')}, {"flags", 64}}, "");
  EXPECT_EQ(too_long.code(), 50035) << too_long.text;
  EXPECT_EQ(error_at(too_long.body, {"content"}), "BASE_TYPE_MAX_LENGTH") << too_long.text;

  // A modal's title holds at most 45 characters.
  const Json rows =
      Json::parse(R"([{"type":1,"components":[{"type":4,"custom_id":"title","label":"Title","style":1}]}])");
  // 45 characters is the largest modal title accepted. At 46 the title is refused under
  // data.title.
  for (const std::size_t length : {45, 46}) {
    const auto opened = fake_.add_interaction(press);
    const Answer modal = call(
        "POST", "/interactions/" + id(opened.id) + "/" + opened.token + "/callback",
        {{"type", 9}, {"data", {{"custom_id", "m"}, {"title", std::string(length, 't')}, {"components", rows}}}}, "");
    if (length == 45) {
      EXPECT_EQ(modal.status, 204) << modal.text;
    } else {
      EXPECT_EQ(modal.code(), 50035) << modal.text;
      EXPECT_EQ(error_at(modal.body, {"data", "title"}), "BASE_TYPE_BAD_LENGTH") << modal.text;
    }
  }
}

TEST_F(FakeDiscordGuild, IdentityRecordsFollowTheTestsSettings) {
  const Answer me = call("GET", "/users/@me");
  EXPECT_EQ(me.body["id"], id(fake_.bot_id()));
  EXPECT_EQ(me.body["bot"], true);
  // The fake has an application owner by default. Clearing it removes the "owner" field
  // altogether.
  EXPECT_EQ(call("GET", "/applications/@me").body["owner"]["id"], id(*fake_.application_owner()));
  fake_.set_application_owner(std::nullopt);
  EXPECT_FALSE(call("GET", "/applications/@me").body.contains("owner"));

  fake_.set_application_flags((1u << 18) | (1u << 19));
  fake_.set_application_owner(human_);
  const Answer app = call("GET", "/oauth2/applications/@me");
  EXPECT_EQ(app.body["id"], id(fake_.application_id()));
  EXPECT_EQ(app.body["flags"], (1u << 18) | (1u << 19));
  EXPECT_EQ(app.body["owner"]["id"], id(human_));

  const Answer guilds = call("GET", "/users/@me/guilds");
  ASSERT_EQ(guilds.body.size(), 1u);
  EXPECT_EQ(guilds.body[0]["id"], id(fake_.guild_id()));
  // Once a guild list is set, /users/@me/guilds returns that list instead of the fake's own guild.
  fake_.set_listed_guilds({{7, "Seven"}, {8, "Eight"}});
  EXPECT_EQ(call("GET", "/users/@me/guilds").body[1]["name"], "Eight");

  fake_.set_gateway_url("ws://127.0.0.1:4567");
  EXPECT_EQ(call("GET", "/gateway/bot").body["url"], "ws://127.0.0.1:4567");
  // The plain /gateway route answers without a token and gives the same URL as /gateway/bot.
  EXPECT_EQ(call("GET", "/gateway", nullptr, "").body["url"], "ws://127.0.0.1:4567");
}

}  // namespace
}  // namespace tess::fakes
