/*
 * Tests error chaining. wrap adds context outermost, full prints the whole chain and message gives
 * the outermost part. The TRY and TRY_ASSIGN macros return early with the error, and context adds
 * a layer on the way out.
 */
#include "core/error.hpp"

#include <gtest/gtest.h>

namespace tess {
namespace {

Result<int> parse_positive(int v) {
  // failf formats the message; the Error converts into a failed Result<int>.
  if (v <= 0) return failf("not positive: {}", v);
  return v;
}

Result<int> doubled(int v) {
  // On failure, the error leaves here wrapped as "read value: …"; on success, x holds the value.
  TRY_ASSIGN(int x, context(parse_positive(v), "read value"));
  return 2 * x;
}

Status check(int v) {
  // The failed Result<int> passes on as a Status carrying the same error chain.
  TRY(doubled(v));
  return {};
}

TEST(Error, ChainPrintsOutermostFirst) {
  Error e("root");
  // wrap returns the error itself, so calls chain, and each call goes outside the last.
  e.wrap("middle").wrap("outer");
  EXPECT_EQ(e.full(), "outer: middle: root");
  EXPECT_EQ(e.message(), "outer");
  EXPECT_EQ(e.root_cause(), "root");
}

TEST(Error, TryPropagatesWithContextAndKeepsKind) {
  EXPECT_EQ(*doubled(4), 8);
  auto bad = check(-1);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().full(), "read value: not positive: -1");

  Error unauthorized("401", Error::Kind::Unauthorized);
  // Wrapping keeps the kind given at construction.
  unauthorized.wrap("outer");
  EXPECT_EQ(unauthorized.kind(), Error::Kind::Unauthorized);
}

}  // namespace
}  // namespace tess
