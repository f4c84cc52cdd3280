// A new Pages document checked by outside readers: protoc --decode_raw on
// every object payload, unzip -t on the written package, and pages2text
// (libetonyek-tools) whose output is only printed, its support of this
// format being partial.
#include <gtest/gtest.h>

#include "pages-codec/create/pages_document.h"
#include "tests/pages-codec/create/tools_test_support.h"

namespace quorvanta::pages_codec {
namespace {

using namespace create_test;

TEST(NewPagesDocument, EveryPayloadDecodesWithProtocAndTheZipTestsClean) {
  testing::TempDir dir;
  const bool letter_flags[] = {false, true};
  for (const bool letter : letter_flags) {
    const IworkPackage package = iwork_build_metadata_stream(iwork_create_pages_document(letter));
    // 1, 2, 71 and 1000 to 1065 but the empty 1063.
    EXPECT_EQ(decode_payloads_with_protoc(package, dir), 68U);
    const auto zip = zip_and_test(package, dir, letter ? "letter.pages" : "a4.pages");
    print_reader_outcome("pages2text", zip);
  }
}

}  // namespace
}  // namespace quorvanta::pages_codec
