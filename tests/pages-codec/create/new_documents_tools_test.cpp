// New Numbers and Keynote documents checked by outside readers: protoc
// --decode_raw on every object payload and unzip -t on the written package;
// numbers2text and key2text (libetonyek-tools) are run and their outcome
// printed, not checked, their support of these formats being partial.
#include <gtest/gtest.h>

#include "pages-codec/create/keynote_document.h"
#include "pages-codec/create/numbers_document.h"
#include "tests/pages-codec/create/tools_test_support.h"

namespace quorvanta::pages_codec {
namespace {

using namespace create_test;

TEST(NewNumbersDocument, EveryPayloadDecodesWithProtocAndTheZipTestsClean) {
  testing::TempDir dir;
  const IworkPackage package =
      iwork_build_metadata_stream(iwork_create_numbers_document("Sheet 1", "Table 1", 22, 7));
  // 1, 2, 71 and 1000 to 1080 but the empty 1041 and 1070.
  EXPECT_EQ(decode_payloads_with_protoc(package, dir), 82U);
  print_reader_outcome("numbers2text", zip_and_test(package, dir, "new.numbers"));
}

TEST(NewKeynoteDocument, EveryPayloadDecodesWithProtocAndTheZipTestsClean) {
  testing::TempDir dir;
  const IworkPackage package =
      iwork_build_metadata_stream(iwork_create_keynote_document(1920.0F, 1080.0F));
  // 1, 2, 71 and 1000 to 1069.
  EXPECT_EQ(decode_payloads_with_protoc(package, dir), 73U);
  print_reader_outcome("key2text", zip_and_test(package, dir, "new.key"));
}

}  // namespace
}  // namespace quorvanta::pages_codec
