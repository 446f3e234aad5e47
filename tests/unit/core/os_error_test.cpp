/*
 * Checks that errno_text, os_error and error_code_text give the system's own text for errno
 * values, including the "Unknown error" form for an unknown number, for codes of both the generic
 * and system categories, while codes of other categories keep their own message.
 */
#include "core/os_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <future>

namespace tess {
namespace {

TEST(OsError, NamesFailuresAsTheSystemDoes) {
  EXPECT_EQ(errno_text(ENOENT), "No such file or directory");
  EXPECT_EQ(errno_text(EISDIR), "Is a directory");
  EXPECT_EQ(errno_text(4242), "Unknown error 4242");
  EXPECT_EQ(os_error(EACCES).full(), "Permission denied");

  EXPECT_EQ(error_code_text(std::error_code(ENOTDIR, std::generic_category())), "Not a directory");
  EXPECT_EQ(error_code_text(std::error_code(ENOSPC, std::system_category())), "No space left on device");
  // A code of another category keeps that category's own text.
  const std::error_code other = std::make_error_code(std::future_errc::no_state);
  EXPECT_EQ(error_code_text(other), other.message());
}

}  // namespace
}  // namespace tess
