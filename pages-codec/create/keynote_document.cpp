/*
 * Builds the linked objects of a one-slide presentation in numbered steps. Objects refer to each
 * other by identifier, so an identifier is often taken well before its object is pushed, once the
 * fields that object needs are known. The identifiers come from the builder's counter, which makes
 * the order of the takes part of the result: moving one renumbers the objects after it. Each push
 * names the component that stores the object, and references between components are worked out
 * later, when iwork_build_metadata_stream writes the package.
 */
#include "pages-codec/create/keynote_document.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "pages-codec/create/document_seed.h"
#include "pages-codec/create/new_fields.h"
#include "pages-codec/create/pages_document.h"
#include "pages-codec/create/style_builders.h"
#include "pages-codec/create/table_style_helpers.h"
#include "pages-codec/create/theme_builders.h"
#include "pages-codec/document/open_document.h"

namespace quorvanta::pages_codec {
namespace {

// The position at which iwork_new_document_builder adds the Document component; the two have to
// agree.
constexpr std::size_t kDocumentComponent = 0;
constexpr std::uint64_t kTitleKind = 2;
constexpr std::uint64_t kBodyKind = 3;
constexpr std::uint64_t kSlideKind = 4;

// Linear search in which the first entry of that name wins. A missing name ends the process, so no
// caller has to handle an absent style.
std::uint64_t entry_named(const IworkStyleEntries& entries, std::string_view name) {
  for (const auto& [identifier, object] : entries) {
    if (identifier == name) return object;
  }
  // An internal defect: the presets block has just made every preset looked up.
  std::fputs("the theme presets were just made\n", stderr);
  std::abort();
}

}  // namespace

PbFields iwork_slide_node_fields(std::uint64_t slide, std::uint64_t seed) {
  // The unsigned product wraps modulo 2^64. The slide plays no part in it, so nodes made from one
  // seed carry the same pair in field 29; a seed of 0 leaves just the two constants.
  const std::uint64_t k = seed * 0x9E3779B97F4A7C15ULL;
  return PbFields{iwa_encode_reference(2, slide),
                  iwa_varint_field(4, 0),
                  iwa_varint_field(6, 0),
                  iwa_varint_field(7, 0),
                  iwa_varint_field(8, 0),
                  iwa_varint_field(14, 1),
                  iwa_varint_field(18, 0),
                  iwa_varint_field(20, 0),
                  iwa_varint_field(21, 1),
                  iwa_varint_field(26, 4294967295ULL),
                  iwa_varint_field(27, 2),
                  iwa_varint_field(28, 0),
                  iwa_message_from_fields(29, PbFields{iwa_varint_field(1, k ^ 0x900000001ULL),
                                                       iwa_varint_field(2, k ^ 0x900000002ULL)})};
}

IworkDocumentBuilder iwork_create_keynote_document(float width, float height,
                                                   const IworkRandomSource& source) {
  // 1.
  IworkDocumentBuilder builder = iwork_new_document_builder(DocumentKind::Keynote);
  // The first draw from the source, ahead of the theme's UUID. With a repeatable source, swapping
  // the two would change both values.
  const std::uint64_t seed = iwork_document_seed(source);
  // 2.
  const std::uint64_t stylesheet = iwork_builder_take(builder);
  // Only the component is made here. The stylesheet object itself follows in step 5, because its
  // fields list styles that do not exist yet.
  const std::size_t stylesheet_component =
      iwork_builder_add_component(builder, "DocumentStylesheet", stylesheet, std::nullopt, false);
  // 3.
  const std::uint64_t slide_style = iwork_builder_take(builder);
  iwork_builder_push(
      builder, stylesheet_component, slide_style, kIworkSlideStyleType,
      PbFields{iwa_message_from_fields(1, PbFields{iwa_text_field(2, "slide-style-default"),
                                                   iwa_encode_reference(5, stylesheet)}),
               iwa_varint_field(10, 1),
               iwa_message_from_fields(
                   11, PbFields{iwa_message_from_fields(1, iwork_colour_fill(1, 1, 1))})});
  // The list style precedes the body style, which refers to it.
  const std::uint64_t list_style = iwork_builder_take(builder);
  iwork_builder_push(builder, stylesheet_component, list_style, kIworkListStyleType,
                     iwork_list_style_none_fields(stylesheet));
  const std::uint64_t body_style = iwork_builder_take(builder);
  iwork_builder_push(builder, stylesheet_component, body_style, kIworkParagraphStyleType,
                     iwork_body_paragraph_style(stylesheet, list_style));
  // The names are lookup keys as well as stylesheet content: step 5 passes this list to the preset
  // builder, and step 6 searches it by name.
  IworkStyleEntries entries{{"slide-style-default", slide_style},
                            {"text-0-liststyle-None", list_style},
                            {"text-0-paragraphstyle-Body", body_style}};
  // The table styles are not listed in a presentation's stylesheet.
  IworkStyleEntries table_entries;
  iwork_create_table_style_set(builder, stylesheet_component, stylesheet, list_style,
                               table_entries);
  // 4.
  const std::uint64_t engine = iwork_builder_take(builder);
  const std::size_t engine_component =
      iwork_builder_add_component(builder, "CalculationEngine", engine, std::nullopt, false);
  iwork_builder_push(builder, engine_component, engine, kIworkCalculationEngineType,
                     PbFields{iwa_message_from_fields(2, {})});
  // 5.
  PbField presets = iwork_theme_presets(builder, stylesheet_component, stylesheet, entries);
  // The theme gets its number here but is pushed in step 8, since its fields refer to the
  // template's slide node.
  const std::uint64_t theme = iwork_builder_take(builder);
  // Has to follow the preset builder, which extends entries; pushed earlier, the stylesheet would
  // lack the presets.
  iwork_builder_push(builder, stylesheet_component, stylesheet, kIworkStylesheetType,
                     iwork_stylesheet_fields(entries));
  // 6.
  const std::uint64_t template_slide = iwork_builder_take(builder);
  // The file name carries the identifier while the stem does not: a template slide numbered 50 is
  // stored as Index/TemplateSlide-50.iwa.
  const std::size_t template_component = iwork_builder_add_component(
      builder, "TemplateSlide", template_slide,
      "TemplateSlide-" + std::to_string(template_slide), false);
  IworkPlaceholderInputs inputs;
  inputs.stylesheet = stylesheet;
  inputs.paragraph_style = body_style;
  inputs.list_style = list_style;
  inputs.parent = template_slide;
  inputs.shape_style = entry_named(entries, "textbox-style-preset-0");
  // The order matters: the results are read by position below, title into field 5, body into field
  // 6 and slide into field 30.
  const std::array<std::uint64_t, 3> kinds{kTitleKind, kBodyKind, kSlideKind};
  const std::vector<std::uint64_t> placeholders = iwork_create_template_placeholders(
      builder, template_component, kinds, width, height, inputs);
  // Fields are encoded in list order, not sorted by number, so 30 stands before 10 in the bytes.
  iwork_builder_push(
      builder, template_component, template_slide, kIworkSlideType,
      PbFields{iwa_encode_reference(1, slide_style),
               iwa_message_from_fields(4, PbFields{iwa_message_from_fields(2, {})}),
               iwa_encode_reference(5, placeholders[0]), iwa_encode_reference(6, placeholders[1]),
               iwa_encode_reference(30, placeholders[2]), iwa_text_field(10, "Title"),
               iwa_varint_field(19, 1), iwa_varint_field(41, 0)});
  // 7.
  const std::uint64_t template_node = iwork_builder_take(builder);
  // The node is stored with the document, not with its slide, so its reference to the slide
  // crosses components and ends up in the package metadata.
  iwork_builder_push(builder, kDocumentComponent, template_node, kIworkSlideNodeType,
                     iwork_slide_node_fields(template_slide, seed));
  const std::uint64_t slide = iwork_builder_take(builder);
  const std::size_t slide_component = iwork_builder_add_component(
      builder, "Slide", slide, "Slide-" + std::to_string(slide), false);
  // The slide shares the template's slide style and names the template slide it is based on.
  iwork_builder_push(builder, slide_component, slide, kIworkSlideType,
                     iwork_slide_fields(slide_style, true, template_slide));
  const std::uint64_t slide_node = iwork_builder_take(builder);
  iwork_builder_push(builder, kDocumentComponent, slide_node, kIworkSlideNodeType,
                     iwork_slide_node_fields(slide, seed));
  // 8.
  iwork_builder_push(
      builder, kDocumentComponent, theme, kIworkKeynoteThemeType,
      iwork_theme_fields(
          stylesheet, PbFields{std::move(presets), iwork_default_style_references(entries)},
          PbFields{
              iwa_encode_reference(2, template_node), iwa_text_field(3, iwork_random_uuid(source)),
              iwa_encode_reference(5, template_node), iwa_encode_reference(6, template_node)}));
  // The show lists only the real slide's node; the template's node is reached through the theme.
  const std::uint64_t show = iwork_builder_take(builder);
  iwork_builder_push(
      builder, kDocumentComponent, show, kIworkShowType,
      PbFields{iwa_encode_reference(2, theme),
               iwa_message_from_fields(3, PbFields{iwa_encode_reference(2, slide_node)}),
               iwa_message_from_fields(
                   4, PbFields{iwa_float_field(1, width), iwa_float_field(2, height)}),
               iwa_encode_reference(5, stylesheet)});
  // The document object uses the fixed identifier already set as the root of component 0. It is
  // pushed last because it refers to the show, so the component's root is its last archive, not
  // its first.
  iwork_builder_push(
      builder, kDocumentComponent, kIworkDocumentId, kIworkKeynoteDocumentType,
      PbFields{iwa_encode_reference(2, show),
               iwa_message_from_fields(3, PbFields{iwa_message_from_fields(1, {})})});
  return builder;
}

// Stops once the package is opened: unlike iwork_assemble_document, it neither completes the
// placeholders nor saves the document again.
IworkResult<IworkDocument> iwork_new_keynote_document(const IworkRandomSource& source) {
  return iwork_document_from_package(
      iwork_build_metadata_stream(iwork_create_keynote_document(1920.0F, 1080.0F, source), source));
}

}  // namespace quorvanta::pages_codec
