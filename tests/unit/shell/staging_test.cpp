// File staging from the perch, inlining into a create, uploads to the
// attachments release, and what stays staged after each outcome.
#include "shell/staging.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "unit/shell/shell_fixture.hpp"

namespace tess::shell {
namespace {

using fakes::Scripted;
using test::kSender;
using ::testing::StartsWith;

// Adds three read-only queries over the fake's stored state, so the tests can check what reached
// the attachments release without asking the shell.
class ShellStaging : public test::ShellFixture {
 protected:
  // The assets of the attachments release, in upload order.
  std::vector<std::string> asset_names() const {
    // Only the release named "tessary-attachments" is read, so an empty result means that release
    // is absent or has no assets; assets of other releases in acme/hub never appear here.
    std::vector<std::string> names;
    for (const auto& release : fake.releases("acme", "hub"))
      if (release["name"] == "tessary-attachments")
        for (const auto& asset : fake.assets("acme", "hub", release["id"])) names.push_back(asset["name"]);
    return names;
  }
  std::size_t uploads() const {
    std::size_t n = 0;
    // Counts every logged request on the "uploads" listener, whatever its method, path or status,
    // so a refused upload counts too.
    for (const auto& r : fake.requests()) n += r.listener == "uploads" ? 1 : 0;
    return n;
  }
  // The download URL the fake gave the asset of that name.
  std::string url_of(const std::string& asset) const {
    // Searches every release and returns the first asset with that name.
    for (const auto& release : fake.releases("acme", "hub"))
      for (const auto& a : fake.assets("acme", "hub", release["id"]))
        if (a["name"] == asset) return a["browser_download_url"];
    // A missing asset yields a readable text rather than a throw, so the mismatch shows up inside
    // the failing EXPECT_EQ message.
    return "(no asset " + asset + ")";
  }
};

// The answer for an empty file reports 0 bytes. Staging the same name twice appends a second entry
// rather than replacing the first, and each sender has a separate list.
TEST_F(ShellStaging, StagingAnswersAndWhatItKeeps) {
  EXPECT_EQ(stage("x1/empty.txt", "empty.txt", ""),
            "file 'empty.txt' staged (0 bytes) — your next create reads its text as the request body; add --attach "
            "on line 1 to link it as an attachment instead (a comment, or a file that is not text, always attaches)");
  // A distinct xfer_id ("x2") tells the second entry apart; it sits at index 1 because entries are
  // appended in frame order.
  stage("x2/empty.txt", "empty.txt", "second", "x2");
  // This entry goes into agent-b's list, so kSender's list still holds 2 entries.
  stage("x3/b.bin", "b.bin", "z", "x3", "agent-b");
  ASSERT_EQ(staged().size(), 2u);  // same name twice: two entries
  EXPECT_EQ(staged()[1].xfer_id, "x2");
  EXPECT_EQ(staged()[1].bytes, "second");
  EXPECT_EQ(staged("agent-b").size(), 1u);

  // With no perch directory the file cannot be reached: staging answers with a pending notice and
  // adds nothing, so the count stays at 2.
  context.perch.reset();
  EXPECT_EQ(stage_attachment(context, "x4/c.txt", "x4", "c.txt", kSender),
            "attachment 'c.txt' received but attachments pending — this orv build predates the {perch_dir} spawn "
            "key, so the shell cannot reach the blob; send the content as text for now");
  EXPECT_EQ(staged().size(), 2u);
}

// The frame's path must name a file inside the perch: anything else is
// answered as unreadable and nothing is staged.
TEST_F(ShellStaging, PathsOutsideThePerchAreRefused) {
  // The target lives in scratch, a sibling of perch, and really exists, so each refusal below must
  // come from the path checks and not from a missing file.
  const auto outside = scratch / "secret.txt";
  test_support::spit(outside, "top secret");
  // A symlink placed inside the perch whose target lies outside it; the check must follow the
  // link, not just read the path text.
  std::filesystem::create_symlink(outside, perch / "link-out");
  std::filesystem::create_directories(perch / "sub");
  struct Case {
    std::string path;
    std::string joined;
    std::string reason;
  };
  // Each case pairs the frame's path with the path quoted in the error, which is perch / path. An
  // absolute right-hand side replaces the left in std::filesystem's operator/, so the first case
  // quotes outside itself. perch / "" is the perch directory with a trailing separator, hence "not
  // a regular file".
  const std::vector<Case> cases = {
      {outside.string(), outside.string(), "absolute paths are refused; the path must lie inside the perch directory"},
      {"../secret.txt", (perch / "../secret.txt").string(),
       "'..' is refused; the path must lie inside the perch directory"},
      {"sub/../../secret.txt", (perch / "sub/../../secret.txt").string(),
       "'..' is refused; the path must lie inside the perch directory"},
      {"link-out", (perch / "link-out").string(), "the path leads outside the perch directory"},
      {"missing.txt", (perch / "missing.txt").string(), "No such file or directory"},
      {"sub", (perch / "sub").string(), "not a regular file"},
      {"", (perch / "").string(), "not a regular file"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stage_attachment(context, c.path, "x1", "f.txt", kSender),
              "error: attachment 'f.txt' unreadable at " + c.joined + ": " + c.reason)
        << c.path;
  }
  // No case staged anything, for any sender.
  EXPECT_TRUE(context.staged.empty());
}

// A symlink whose target stays inside the perch is followed and the target's bytes are read:
// "inside" is 6 bytes, hence "(6 bytes)".
TEST_F(ShellStaging, SymlinkStayingInsideThePerchIsRead) {
  stage("x1/real.txt", "real.txt", "inside");
  // Clears the entry staged through the real path, so index 0 below is the alias's entry.
  context.staged.clear();
  std::filesystem::create_symlink(perch / "x1/real.txt", perch / "alias.txt");
  EXPECT_THAT(stage_attachment(context, "alias.txt", "x2", "alias.txt", kSender),
              StartsWith("file 'alias.txt' staged (6 bytes) — "));
  ASSERT_EQ(staged().size(), 1u);
  EXPECT_EQ(staged()[0].bytes, "inside");
}

// A text file is inlined into the create's body, while a file that is not text is uploaded and
// linked, with a note in the reply. The inlined "Steps:\n1. open\n\n \n" appears as "Steps:\n1.
// open", so trailing blank lines are dropped. The body order is: body text, inlined text,
// Attachments list, then the Requester footer.
TEST_F(ShellStaging, CreateInlinesTextAndAttachesTheRest) {
  stage("x1/steps.md", "steps.md", "Steps:\n1. open\n\n \n");
  stage("x2/photo.PNG", "photo.PNG", std::string("\x89PNG\r\n\x1a\n\xff\x00", 10), "x2");
  const std::string reply = run("create --type bugfix\nCrash on save\nThe app crashes.");
  EXPECT_EQ(reply,
            "minted acme/hub#1 Crash on save — state backlog, type bugfix\nhttps://github.com/acme/hub/issues/1\n"
            "(file 'photo.PNG' is not text — attached instead)");
  // Each asset is named xfer_id + "-" + file name, here "x2-photo.PNG".
  EXPECT_EQ(asset_names(), std::vector<std::string>{"x2-photo.PNG"});
  // ".PNG" gets the image link form "![name](url)", just as ".png" does below, while ".bin" and
  // linked text files get a plain "[name](url)".
  EXPECT_EQ(issue(1)["body"], "The app crashes.\n\nSteps:\n1. open\n\nAttachments:\n- ![photo.PNG](" +
                                  url_of("x2-photo.PNG") + ")\n\n---\nRequester: agent-a");
  EXPECT_TRUE(context.staged.empty());  // a successful create consumes both
}

// An empty text file adds nothing to the body. Two files named "shot.png" become two assets
// because the xfer_id prefix keeps their names apart.
TEST_F(ShellStaging, EmptyTextAddsNothingAndSameNamesMakeTwoAssets) {
  stage("x1/empty.txt", "empty.txt", "");
  stage("x2/shot.png", "shot.png", "\xff\x01", "x2");
  stage("x3/shot.png", "shot.png", "\xff\x02", "x3");
  run("create --type bugfix\nTwo shots\nBody");
  EXPECT_EQ(asset_names(), (std::vector<std::string>{"x2-shot.png", "x3-shot.png"}));
  EXPECT_EQ(issue(1)["body"], "Body\n\nAttachments:\n- ![shot.png](" + url_of("x2-shot.png") + ")\n- ![shot.png](" +
                                  url_of("x3-shot.png") + ")\n\n---\nRequester: agent-a");
}

// With --attach, text files are uploaded and linked instead of inlined. A 1600-character body
// passes, while the 1601 characters of inlined text in FilesStayStagedAfterAFailedVerb are
// refused, so the limit applies to the body alone and not to the Attachments block.
TEST_F(ShellStaging, CreateWithAttachLinksTextFilesAndCountsOnlyTheBody) {
  stage("x1/notes.md", "notes.md", "some notes");
  stage("x2/log.txt", "log.txt", "a log", "x2");
  const std::string body(1600, 'b');
  run("create --attach --type change\nWith files\n" + body);
  EXPECT_EQ(asset_names(), (std::vector<std::string>{"x1-notes.md", "x2-log.txt"}));
  EXPECT_EQ(issue(1)["body"], body + "\n\nAttachments:\n- [notes.md](" + url_of("x1-notes.md") + ")\n- [log.txt](" +
                                  url_of("x2-log.txt") + ")\n\n---\nRequester: agent-a");
}

// With no body text, the body starts directly with the Attachments block, with no leading blank
// lines.
TEST_F(ShellStaging, CreateWithAttachmentsAndNoBody) {
  stage("x1/notes.md", "notes.md", "n");
  run("create --attach --type idea\nJust files");
  EXPECT_EQ(issue(1)["body"], "Attachments:\n- [notes.md](" + url_of("x1-notes.md") + ")\n\n---\nRequester: agent-a");
}

// Running any verb uploads pending files that are not text and marks them uploaded, but only a
// create or comment consumes them. The later comment links the existing asset without a second
// upload.
TEST_F(ShellStaging, UploadedFileIsLinkedLaterWithoutUploadingAgain) {
  add_issue("Target");
  stage("x7/trace.bin", "trace.bin", std::string("\xfe\xff\x00\x01", 4), "x7");
  const std::string view = run("view #1");
  EXPECT_THAT(view, StartsWith("acme/hub#1 Target\n"));
  ASSERT_EQ(staged().size(), 1u);  // a view does not consume the files
  EXPECT_TRUE(staged()[0].uploaded);
  EXPECT_EQ(uploads(), 1u);

  const std::string reply = run("comment #1\nHere is the trace.");
  EXPECT_THAT(reply, StartsWith("comment "));
  EXPECT_EQ(uploads(), 1u);
  const auto comments = fake.comments("acme", "hub", 1);
  ASSERT_EQ(comments.size(), 1u);
  const std::string body = comments[0]["body"];
  // Everything after the last blank line is cut off before comparing, so only the text and the
  // Attachments block are checked.
  EXPECT_EQ(body.substr(0, body.rfind("\n\n")),
            "Here is the trace.\n\nAttachments:\n- [trace.bin](" + url_of("x7-trace.bin") + ")");
  EXPECT_TRUE(context.staged.empty());
}

// Within one sender's list, an upload happens once, and the uploaded flag records it across verbs,
// whether those verbs succeed or fail.
TEST_F(ShellStaging, FilesStayStagedAfterAFailedVerb) {
  stage("x1/long.txt", "long.txt", std::string(1601, 'x'));
  stage("x2/blob.bin", "blob.bin", "\xff", "x2");

  // The inlined text takes the body past its limit: refused, nothing created.
  EXPECT_THAT(run("create --type idea\nToo long"), StartsWith("error: body is 1601 characters — "));
  // No POST reached the issues endpoint, so the refused create wrote no issue.
  for (const auto& r : requests("POST")) EXPECT_NE(r.path, "/repos/acme/hub/issues");
  ASSERT_EQ(staged().size(), 2u);
  EXPECT_FALSE(staged()[0].uploaded);  // inlined text stays pending
  EXPECT_TRUE(staged()[1].uploaded);   // the binary was uploaded before the verb ran

  // #9 does not exist. The comment still uploads long.txt, because a comment always attaches text
  // files, and this happens before GitHub refuses the comment. The count is then 2: blob.bin
  // earlier and long.txt now.
  EXPECT_THAT(run("comment #9\nno such issue"), StartsWith("error: "));
  EXPECT_EQ(staged().size(), 2u);
  EXPECT_EQ(uploads(), 2u);  // the text file, attached this time; the binary is not sent again
}

TEST_F(ShellStaging, FailedUploadKeepsEveryFileAndRunsNoVerb) {
  add_issue("Target");
  // The release is created up front so that its id is known and the scripted refusal can target
  // its assets path.
  const auto release = fake.add_release("acme", "hub", {{"name", "tessary-attachments"}, {"draft", true}});
  stage("x1/a.bin", "a.bin", "\xff", "x1");
  // The view uploads a.bin before running, so only b.bin is pending when the comment runs.
  run("view #1");  // a.bin is uploaded and stays staged
  stage("x2/b.bin", "b.bin", "\xfe", "x2");

  Scripted refusal;
  refusal.method = "POST";
  refusal.path = "/repos/acme/hub/releases/" + std::to_string(release["id"].get<std::uint64_t>()) + "/assets";
  refusal.status = 500;
  refusal.body = R"({"message":"Server Error"})";
  // Upload requests arrive on the "uploads" listener, so the script must name that listener to
  // intercept them.
  refusal.listener = "uploads";
  fake.script(refusal);

  const std::string reply = run("comment #1\nsee files");
  const std::string prefix = "error: attachment 'b.bin' upload failed (nothing written, files stay staged): ";
  EXPECT_THAT(reply, StartsWith(prefix));
  // The failed upload stops the comment before it is written.
  EXPECT_TRUE(fake.comments("acme", "hub", 1).empty());
  ASSERT_EQ(staged().size(), 2u);
  // a.bin keeps its uploaded flag, and b.bin stays pending with its bytes unchanged, ready for a
  // retry.
  EXPECT_TRUE(staged()[0].uploaded);
  EXPECT_FALSE(staged()[1].uploaded);
  EXPECT_EQ(staged()[1].bytes, "\xfe");
}

}  // namespace
}  // namespace tess::shell
