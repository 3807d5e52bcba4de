#include "capsift/version.hpp"

#include <gtest/gtest.h>

#include <string>

namespace capsift {
namespace {

// The version string and the three numbers are written from one project()
// version; a program may compare either, so they must agree.
TEST(VersionTest, StringMatchesNumbersAndLinkedLibrary) {
  const std::string from_numbers = std::to_string(CAPSIFT_VERSION_MAJOR) + "." +
                                   std::to_string(CAPSIFT_VERSION_MINOR) + "." +
                                   std::to_string(CAPSIFT_VERSION_PATCH);
  EXPECT_EQ(from_numbers, CAPSIFT_VERSION);
  EXPECT_EQ(version(), CAPSIFT_VERSION);
}

}  // namespace
}  // namespace capsift
