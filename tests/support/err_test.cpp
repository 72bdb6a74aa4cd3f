/*
 * Pins the exact error texts that the support code builds, since a changed letter or number fails
 * these comparisons. System errors end in their errno number, other error codes use their own
 * message alone, and a few texts are fixed or filled in from arguments.
 */
#include <cerrno>
#include <future>
#include <system_error>

#include <gtest/gtest.h>

#include "support/err.hpp"

namespace {
TEST(ErrorTexts, SystemErrorsCarryTheirNumber) {
  EXPECT_EQ(support::err::io(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(support::err::io(EACCES), "Permission denied (os error 13)");
  EXPECT_EQ(support::err::io(std::error_code(ENOTDIR, std::system_category())), "Not a directory (os error 20)");
  // This code belongs to the generic category, the one above to the system category; both must get
  // the number.
  EXPECT_EQ(support::err::io(std::make_error_code(std::errc::file_exists)), "File exists (os error 17)");
  // Set directly before the call, because a library call in between could overwrite errno.
  errno = EEXIST;
  EXPECT_EQ(support::err::last_io(), "File exists (os error 17)");
}

TEST(ErrorTexts, NonSystemErrorsUseTheirDescription) {
  // A future error's number is no errno, so the suffix must be absent.
  std::error_code code = std::make_error_code(std::future_errc::no_state);
  EXPECT_EQ(support::err::io(code), code.message());
  EXPECT_EQ(support::err::io(code).find("os error"), std::string::npos);
}

TEST(ErrorTexts, FixedTexts) {
  EXPECT_EQ(support::err::clock(), "second time provided was later than self");
  EXPECT_EQ(support::err::joined_path(), "path segment contains separator `:`");
  EXPECT_EQ(support::err::joined_path(';'), "path segment contains separator `;`");
  EXPECT_EQ(support::err::json("trailing characters", 3, 14), "trailing characters at line 3 column 14");
}
}  // namespace
