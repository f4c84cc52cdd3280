// The metadata files of a new document and the UUID texts they hold.
#include <gtest/gtest.h>

#include <set>

#include "pages-codec/package/metadata_files.h"
#include "pages-codec/package/property_list.h"

namespace quorvanta::pages_codec {
namespace {

// Checks that writing a new document's metadata adds a binary property list and an identifier file
// whose UUID texts agree with each other. UUID generation is tested first, with the default random
// source, one that fails and one with fixed bytes, so exact texts can be compared. The later tests
// run the metadata writer over an entry list and parse the property list it leaves there. The
// format check here and the string lookup below serve those tests; the check accepts upper-case
// hexadecimal only.
bool is_version4_uuid(const std::string& text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  // Index 14 is the version digit. Index 19 holds the variant, whose top two bits must be 10,
  // which leaves the digits 8, 9, A and B.
  return text[14] == '4' && std::string_view("89AB").find(text[19]) != std::string_view::npos;
}

// Gives "<missing>" for an absent key or a value that is not a string, so a comparison fails with
// readable text instead of following a null pointer.
std::string string_at(const PlistValue& dictionary, std::string_view key) {
  const PlistValue* value = core::plist_dict_get(dictionary, key);
  return value && value->get<std::string>() ? *value->get<std::string>() : "<missing>";
}

TEST(DocumentMetadataFiles, UuidsAreRandomVersionFourTexts) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const std::string uuid = iwork_random_uuid();
    EXPECT_TRUE(is_version4_uuid(uuid)) << uuid;
    seen.insert(uuid);
  }
  EXPECT_EQ(seen.size(), 64u);
}

TEST(DocumentMetadataFiles, FallsBackToSplitMixWhenNoRandomBytesCome) {
  // The first two outputs of SplitMix64 from state 0, little-endian.
  const auto bytes = iwork_splitmix_bytes(0);
  // The outputs are E220A8397B1DCDAF and 6E789E6AA1B965F4. Byte 6 is 20 and becomes 40 for the
  // version; byte 8 is F4 and becomes B4 for the variant. The other bytes appear as they came.
  EXPECT_EQ(iwork_uuid_text(bytes), "AFCD1D7B-39A8-40E2-B465-B9A16A9E786E");

  const IworkRandomSource failing = [](std::span<std::uint8_t, 16>) { return false; };
  const std::string first = iwork_random_uuid(failing);
  const std::string second = iwork_random_uuid(failing);
  EXPECT_TRUE(is_version4_uuid(first)) << first;
  // The fallback must not start from the same state on each call, or two documents made without
  // random bytes would share an identifier.
  EXPECT_NE(first, second);

  const IworkRandomSource fixed = [](std::span<std::uint8_t, 16> out) {
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = 0xFF;
    return true;
  };
  // With all bits set, only the forced bits differ: the version digit F turns into 4 and the
  // variant byte FF into BF.
  EXPECT_EQ(iwork_random_uuid(fixed), "FFFFFFFF-FFFF-4FFF-BFFF-FFFFFFFFFFFF");
}

TEST(DocumentMetadataFiles, WritesPropertiesAndIdentifier) {
  for (const bool multi_page : {false, true}) {
    std::vector<IworkPackageEntry> entries = {{"Index/Document.iwa", "doc"}};
    iwork_write_metadata_files(entries, multi_page);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1].path, "Metadata/Properties.plist");
    EXPECT_EQ(entries[2].path, "Metadata/DocumentIdentifier");
    // The parser also takes XML, so the header is checked separately to prove that the binary form
    // was written.
    ASSERT_TRUE(entries[1].bytes.starts_with("bplist00"));
    const auto properties = iwork_parse_plist(entries[1].bytes);
    ASSERT_TRUE(properties);

    std::vector<std::string> keys;
    for (const auto& [key, value] : *properties->get<PlistValue::Dictionary>()) keys.push_back(key);
    // Comparing vectors fixes the order of the keys as well as their names.
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "documentUUID", "shareUUID", "stableDocumentUUID", "privateUUID",
                        "versionUUID", "revision", "fileFormatVersion", "isMultiPage",
                        "hasExternalReferenceOrMissingData", "hasUnmaterializedRemoteData"}));
    const std::string document = string_at(*properties, "documentUUID");
    EXPECT_TRUE(is_version4_uuid(document));
    EXPECT_EQ(string_at(*properties, "shareUUID"), document);
    EXPECT_EQ(string_at(*properties, "stableDocumentUUID"), document);
    // The identifier file holds the bare 36 characters, with no line end, and must match the
    // property list.
    EXPECT_EQ(entries[2].bytes, document);
    const std::string version = string_at(*properties, "versionUUID");
    const std::string private_uuid = string_at(*properties, "privateUUID");
    EXPECT_NE(version, document);
    EXPECT_NE(private_uuid, document);
    EXPECT_NE(private_uuid, version);
    EXPECT_EQ(string_at(*properties, "revision"), "0::" + version);
    EXPECT_EQ(string_at(*properties, "fileFormatVersion"), "26.3.1");
    EXPECT_EQ(*core::plist_dict_get(*properties, "isMultiPage"), PlistValue::boolean(multi_page));
    EXPECT_EQ(*core::plist_dict_get(*properties, "hasExternalReferenceOrMissingData"),
              PlistValue::boolean(false));
    EXPECT_EQ(*core::plist_dict_get(*properties, "hasUnmaterializedRemoteData"),
              PlistValue::boolean(false));
  }
}

TEST(DocumentMetadataFiles, ReplacesExistingPropertiesInPlace) {
  // The old entry stands first on purpose: it must keep index 0 with new bytes, while the absent
  // identifier is appended.
  std::vector<IworkPackageEntry> entries = {{"Metadata/Properties.plist", "old"},
                                            {"Index/Document.iwa", "doc"}};
  iwork_write_metadata_files(entries, true);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].path, "Metadata/Properties.plist");
  EXPECT_TRUE(entries[0].bytes.starts_with("bplist00"));
  EXPECT_EQ(entries[1].path, "Index/Document.iwa");
  EXPECT_EQ(entries[2].path, "Metadata/DocumentIdentifier");
}

}  // namespace
}  // namespace quorvanta::pages_codec
