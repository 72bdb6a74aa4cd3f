// The probe class compiled at build time and embedded into the hub.
#include "installer/session/probe_class.hpp"

#include <string>

#include <gtest/gtest.h>

namespace {
TEST(ProbeClass, IsAJavaEightClassFileOfTheDefaultPackage) {
  auto bytes = installer::session_probe_class();
  ASSERT_GT(bytes.size(), 8u);
  std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  EXPECT_EQ(text.substr(0, 4), "\xCA\xFE\xBA\xBE");
  EXPECT_EQ(bytes[6] * 256 + bytes[7], 52) << "class file major version";
  // The constant pool names the class without a package prefix.
  EXPECT_NE(text.find("KormedaSessionProbe"), std::string::npos);
  EXPECT_EQ(text.find("/KormedaSessionProbe"), std::string::npos);
}
}  // namespace
