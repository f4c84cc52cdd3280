// The slides of a Keynote presentation.
//
// A show object (type 2) names the slide list and the theme; the theme names
// the template slides; every slide is reached through a slide node, and its
// texts live in text storages hung off its placeholders, notes and drawables.
// iwork_presentation_slide_model reads that chain into a model that owns its
// data; it only reads and never fails, passing over what does not resolve.
// iwork_complete_slide_placeholders gives every slide the placeholders its
// template slide has and it lacks, copied with everything that hangs off them
// within the template's stream. One thread at a time per document.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pages-codec/document/object_store.h"
#include "pages-codec/iwa/iwork_error.h"
#include "pages-codec/iwa/pb_fields.h"

namespace quorvanta::pages_codec {

inline constexpr std::uint32_t kIworkPlaceholderType = 7;
inline constexpr std::uint32_t kIworkStorageMessageType = 2001;

// One object of a reading: the type of its first message and its fields.
struct SlideMapEntry {
  std::uint32_t type = 0;
  PbFields fields;
};
using SlideMessageMap = std::map<std::uint64_t, SlideMapEntry>;

struct PlaceholderInfo {
  std::uint32_t field = 0;  // the slide's field that names it: 5, 6, 20 or 30
  std::uint64_t identifier = 0;
  std::uint8_t kind = 0;       // field 2 of a placeholder object, capped at 5
  std::uint64_t raw_kind = 0;  // the same uncapped
  std::optional<std::uint64_t> storage;
  std::string text;
  bool owned = false;  // listed in the slide's field 7
  bool operator==(const PlaceholderInfo&) const = default;
};

// Where a text of a slide sits.
enum class SlideTextRole : std::uint8_t {
  Placeholder5 = 0,
  Placeholder6 = 1,
  Placeholder20 = 2,
  Placeholder30 = 3,
  OwnedPlaceholder = 4,
  Notes = 5,
  OtherDrawable = 6,
};

struct SlideText {
  SlideTextRole role = SlideTextRole::Placeholder5;
  std::uint64_t storage = 0;
  std::string text;
  bool operator==(const SlideText&) const = default;
};

// A transition, or the effect of a build. Values read beyond the effect name
// are kept by field number: `effect_*` come from the effect message (field 8
// of the attributes), the others from the attributes themselves.
struct SlideTransition {
  std::string effect = "none";
  std::vector<std::uint32_t> unknown_fields;  // sorted, no repeats
  std::optional<std::string> effect_text1;
  std::map<std::uint32_t, double> effect_numbers;         // 3, 5
  std::map<std::uint32_t, std::uint64_t> effect_varints;  // 4, 11
  std::map<std::uint32_t, bool> effect_flags;             // 6, 16
  std::optional<PbFields> effect_message7;
  std::map<std::uint32_t, double> numbers;         // 9, 18 to 20
  std::map<std::uint32_t, std::uint64_t> varints;  // 10 to 13, 15 to 17
  bool operator==(const SlideTransition&) const = default;
};

struct SlideBuild {
  std::uint64_t identifier = 0;
  std::optional<std::uint64_t> drawable;
  std::string delivery;
  SlideTransition effect;
  std::optional<std::uint64_t> field4;
  std::optional<std::uint64_t> field20;
  std::optional<std::uint64_t> field21;
  bool has_field22 = false;
  std::vector<std::uint32_t> unknown_fields;  // sorted, no repeats
  bool operator==(const SlideBuild&) const = default;
};

struct BuildChunk {
  std::optional<std::uint64_t> build;
  std::uint64_t identifier = 0;
  double number3 = 0;
  double number4 = 0;
  bool flag5 = false;
  bool flag6 = false;
  bool operator==(const BuildChunk&) const = default;
};

struct KeynoteSlide {
  std::uint64_t node_identifier = 0;
  std::uint64_t identifier = 0;
  std::string stream_name;
  bool skipped = false;
  std::optional<std::uint64_t> number;  // counted from 1 over slides not skipped
  bool node_flag = false;               // node field 18
  std::optional<std::uint64_t> template_identifier;
  std::optional<std::uint64_t> style_identifier;
  std::vector<PlaceholderInfo> placeholders;
  std::vector<SlideText> texts;
  std::vector<std::uint64_t> owned_drawables;  // field 7
  std::vector<std::uint64_t> references42;     // field 42
  SlideTransition transition;
  std::vector<SlideBuild> builds;
  std::vector<BuildChunk> build_chunks;
  bool operator==(const KeynoteSlide&) const = default;
};

struct TemplateSlide {
  std::uint64_t node_identifier = 0;
  std::uint64_t identifier = 0;
  std::string name;
  std::vector<PlaceholderInfo> placeholders;
  std::vector<std::uint64_t> owned_drawables;  // field 7
  std::vector<std::uint64_t> references31;
  std::vector<std::uint64_t> references35;
  SlideTransition transition;
  bool operator==(const TemplateSlide&) const = default;
};

// An entry of the object named by the theme's field 9.
struct SlideNamedEntry {
  std::string name;
  std::uint64_t identifier = 0;
  bool flag8 = false;
  bool from_field1 = false;
  bool operator==(const SlideNamedEntry&) const = default;
};

// The object named by the show's field 7.
struct ShowObject7 {
  std::vector<std::uint64_t> references;   // its field 1
  std::optional<std::uint64_t> reference;  // its field 2
  double number = 0;                       // its field 3
  bool operator==(const ShowObject7&) const = default;
};

// The object named by the show's field 17.
struct ShowObject17 {
  std::uint64_t identifier = 0;
  double number = 0;                      // its field 1
  std::uint64_t varint = 0;               // its field 2
  std::vector<std::uint64_t> references;  // its field 3
  bool operator==(const ShowObject17&) const = default;
};

struct SlideModel {
  std::vector<KeynoteSlide> slides;
  std::vector<TemplateSlide> template_slides;
  std::optional<std::uint64_t> theme;  // show field 2
  std::optional<std::uint64_t> show_reference5;
  float width = 0;   // show field 4, its field 1
  float height = 0;  // show field 4, its field 2
  bool flag6 = false;
  bool flag8 = false;
  bool flag15 = false;
  bool flag18 = false;
  std::uint64_t number9 = 0;
  double number10 = 5.0;
  double number11 = 2.0;
  double number16 = 900.0;
  std::optional<ShowObject7> object7;
  std::optional<ShowObject17> object17;
  std::string theme_text1_3;  // theme field 1, its field 3
  std::string theme_text3;
  std::vector<SlideNamedEntry> named_entries;  // theme field 9
  bool operator==(const SlideModel&) const = default;
};

// The model of a presentation; nothing for other kinds of documents and for
// a presentation without a show.
std::optional<SlideModel> iwork_presentation_slide_model(IworkDocument& document);

// (slide identifier, slide node identifier) of every slide in slide order;
// empty for documents that are no presentation.
std::vector<std::pair<std::uint64_t, std::uint64_t>> iwork_presentation_slide_identifiers(
    IworkDocument& document);

// Gives every slide the placeholders of fields 5, 6, 20 and 30 that its
// template slide has and it lacks. Slides handled before a failure keep
// their changes. Changes nothing without a slide model.
IworkResult<void> iwork_complete_slide_placeholders(IworkDocument& document);

// The build chunks of `identifiers` that `map` holds, in list order.
std::vector<BuildChunk> iwork_collect_build_chunks(const SlideMessageMap& map,
                                                   const std::vector<std::uint64_t>& identifiers);

}  // namespace quorvanta::pages_codec
