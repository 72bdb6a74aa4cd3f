#pragma once
// The check of table cases whose row says "passes" or "fails with exactly this message".
#include <gtest/gtest.h>

#include <expected>
#include <string>
#include <string_view>

namespace test {
// With `message` empty the result holds a value; otherwise it fails with exactly `message`.
template <typename T>
::testing::AssertionResult has_outcome(const std::expected<T, std::string>& result, std::string_view message) {
  if (message.empty()) {
    if (result) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "failed with \"" << result.error() << "\"";
  }
  if (result) return ::testing::AssertionFailure() << "passed although it should fail with \"" << message << "\"";
  if (result.error() == message) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "failed with \"" << result.error() << "\" instead of \"" << message << "\"";
}
}  // namespace test
