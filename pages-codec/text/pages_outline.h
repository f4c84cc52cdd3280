// The outline of a word-processing (Pages) document: its body storage, page
// geometry and settings, the sections of the body text, the header and
// footer texts of the sections' page templates, footnotes, bookmarks and a
// few further object lists. Read from an object index built from the
// document's streams, in which a later record with an identifier replaces an
// earlier one. Only reads; never fails. Safe on any thread that may read the
// document.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pages-codec/document/object_store.h"
#include "pages-codec/iwa/references.h"

namespace quorvanta::pages_codec {

struct PagesSection {
  std::array<std::optional<std::uint64_t>, 3> template_refs;  // fields 23, 24, 25
  std::string name;
  std::uint64_t section_id = 0;
  std::uint64_t ordinal = 0;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t number20 = 0;
  std::uint64_t number21 = 0;
  std::uint64_t number22 = 0;
  bool flag17 = false;
  bool flag18 = false;
  bool flag19 = false;
  bool flag28 = false;
  bool has_field30 = false;
  bool has_field31 = false;
  bool operator==(const PagesSection&) const = default;
};

struct PagesNumberField {
  std::string format_text;
  std::uint64_t storage_id = 0;
  std::uint64_t char_index = 0;
  std::uint64_t attachment_id = 0;
  std::uint64_t inner_value = 0;
  std::uint64_t number2 = 0;
  bool operator==(const PagesNumberField&) const = default;
};

struct PagesHeaderFooter {
  std::string text;
  std::vector<PagesNumberField> number_fields;
  std::uint64_t storage_id = 0;
  std::uint64_t section_ordinal = 0;
  std::uint64_t section_id = 0;
  std::uint64_t template_id = 0;
  bool from_field2 = false;
  std::uint8_t template_slot = 0;
  std::uint8_t position = 0;
  bool operator==(const PagesHeaderFooter&) const = default;
};

struct PagesFootnote {
  std::uint64_t tag = 0;  // 1 when the entry refers to an attachment
  std::uint64_t value = 0;
  bool has_storage = false;
  std::uint64_t storage_id = 0;
  std::string text;
  std::optional<std::string> mark;
  std::uint64_t anchor_storage_id = 0;
  std::uint64_t char_index = 0;
  bool operator==(const PagesFootnote&) const = default;
};

struct PagesBookmark {
  std::uint64_t storage_id = 0;
  std::uint64_t char_index = 0;
  std::uint64_t tag = 1;
  std::uint64_t value = 0;
  bool operator==(const PagesBookmark&) const = default;
};

struct PagesField48Object {
  std::string name;
  std::uint64_t identifier = 0;
  std::uint64_t field2_count = 0;
  std::uint64_t field3_count = 0;
  bool flag4 = false;
  bool flag5 = false;
  bool has_field6 = false;
  bool operator==(const PagesField48Object&) const = default;
};

struct PagesField47Object {
  std::optional<std::uint64_t> first;
  std::vector<std::uint64_t> references;
  std::uint64_t identifier = 0;
  std::uint64_t number3 = 0;
  bool operator==(const PagesField47Object&) const = default;
};

struct PagesType2051Object {
  std::optional<std::uint64_t> referrer;
  std::string name;
  std::vector<IwaReferenceEntry> entry_refs;
  std::vector<std::pair<std::string, std::uint64_t>> linked;
  std::uint64_t identifier = 0;
  std::uint64_t number2 = 0;
  bool operator==(const PagesType2051Object&) const = default;
};

struct PagesOutline {
  std::optional<std::uint64_t> body_storage;
  std::string paper_name;
  std::string field43_text;
  std::string settings_text21;
  std::string settings_text25;
  std::uint64_t field42_number = 0;
  float page_width = 0;
  float page_height = 0;
  std::array<float, 4> page_margins{};
  float page_inset36 = 0;
  float page_inset37 = 0;
  float page_scale = 1.0F;
  bool settings_flag34 = false;
  bool document_flag21 = false;
  bool settings_flag2 = true;
  bool settings_flag3 = true;
  bool document_flag39 = false;
  bool settings_flag18 = false;
  std::vector<PagesSection> sections;
  std::vector<PagesHeaderFooter> headers_footers;
  std::vector<PagesField48Object> field48_objects;
  std::vector<PagesField47Object> field47_objects;
  std::vector<PagesType2051Object> type2051_objects;
  std::vector<PagesFootnote> footnotes;
  std::vector<PagesBookmark> bookmarks;
  std::uint64_t field16_count = 0;
  std::uint64_t settings_number14 = 0;
  bool document_flag40 = false;
  bool has_field17 = false;
  bool settings_flag12 = true;
  bool settings_flag13 = true;
  bool settings_flag15 = true;
  bool settings_flag16 = true;
  bool settings_flag17 = true;
  std::array<std::uint64_t, 4> settings_numbers30{};  // fields 30 to 33
  bool page_layout = false;
};

// The outline, or nothing when no object has message type 10000 (every
// Numbers and Keynote document).
std::optional<PagesOutline> iwork_pages_outline(const IworkDocument& document);

// The strict reference in the first field `number`, or nothing.
std::optional<std::uint64_t> iwork_reference_field(const PbFields& fields, std::uint32_t number);

}  // namespace quorvanta::pages_codec
