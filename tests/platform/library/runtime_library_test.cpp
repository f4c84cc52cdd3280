/*
 * Opens shared libraries at run time and binds their functions to typed pointers, using the C math
 * library as one that is present. Both steps return either a result or the loader's error text.
 */
#include "platform/library/runtime_library.h"

#include <gtest/gtest.h>

namespace quorvanta::platform {
namespace {

TEST(RuntimeLibrary, BindsTheFunctionsOfALibraryOpenedBySoname) {
  const auto libm = RuntimeLibrary::open("libm.so.6");
  ASSERT_TRUE(libm) << libm.error();
  double (*hypot_of)(double, double) = nullptr;
  // bind fills the pointer passed to it. Calling through it with 3 and 4 must give 5, which proves
  // the right function was bound.
  ASSERT_TRUE(libm->bind("hypot", hypot_of));
  EXPECT_DOUBLE_EQ(hypot_of(3.0, 4.0), 5.0);
}

// The failures carry the dynamic loader's own words, naming what is missing.
TEST(RuntimeLibrary, MissingLibraryOrFunctionIsTheLoadersReason) {
  const auto missing = RuntimeLibrary::open("libquorvanta-absent.so.9");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("libquorvanta-absent.so.9: cannot open shared object file"), std::string::npos)
      << missing.error();
  // This library opens, so the failure below can come only from the function lookup.
  const auto libm = RuntimeLibrary::open("libm.so.6");
  ASSERT_TRUE(libm);
  void (*absent)() = nullptr;
  const auto bound = libm->bind("quorvanta_absent_function", absent);
  ASSERT_FALSE(bound);
  EXPECT_NE(bound.error().find("undefined symbol: quorvanta_absent_function"), std::string::npos) << bound.error();
  // A failed bind leaves the pointer null.
  EXPECT_EQ(absent, nullptr);
}

}  // namespace
}  // namespace quorvanta::platform
