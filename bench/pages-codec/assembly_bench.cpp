// New documents assembled: iwork_document_new for a Pages (A4), a Numbers
// and a Keynote document, 1,000 times per iteration (each built, opened,
// brought up to date and saved once). And the completion of the slides of
// presentations of 20 and 200 slides on one template slide: each slide
// receives copies of the template's three placeholders and their storages.
// No other program creates these documents, so this stands alone, for the
// record. Run from a release build:
//   build/release/bin/pages_codec_assembly_bench
#include <algorithm>
#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>

#include "pages-codec/assembly/new_document.h"
#include "pages-codec/create/keynote_document.h"
#include "pages-codec/create/new_fields.h"
#include "pages-codec/create/style_builders.h"
#include "pages-codec/document/open_document.h"
#include "pages-codec/iwa/references.h"
#include "pages-codec/keynote/slide_model.h"

namespace {

using namespace quorvanta::pages_codec;

constexpr int kDocuments = 1000;

void new_documents(benchmark::State& state, DocumentKind kind) {
  for (auto _ : state) {
    for (int i = 0; i < kDocuments; ++i) {
      auto document = iwork_document_new(kind, kIworkPaperA4);
      if (!document) {
        state.SkipWithError("creating failed");
        return;
      }
      benchmark::DoNotOptimize(document->package);
    }
  }
  state.counters["documents"] = kDocuments;
}

void NewPagesDocuments(benchmark::State& state) { new_documents(state, DocumentKind::Pages); }
void NewNumbersDocuments(benchmark::State& state) { new_documents(state, DocumentKind::Numbers); }
void NewKeynoteDocuments(benchmark::State& state) { new_documents(state, DocumentKind::Keynote); }

// A new presentation's objects with `slides` slides on its template slide,
// none of them completed yet, opened.
IworkDocument presentation(std::size_t slides) {
  IworkDocumentBuilder builder = iwork_create_keynote_document(1920.0F, 1080.0F);
  const auto& layout_component =
      *std::find_if(builder.components.begin(), builder.components.end(),
                    [](const IworkBuilderComponent& c) { return c.stem == "TemplateSlide"; });
  const std::uint64_t layout = layout_component.root_identifier;
  std::uint64_t style = 0;
  IwaArchive* show = nullptr;
  for (IworkBuilderComponent& component : builder.components) {
    for (IwaArchive& archive : component.archives) {
      const std::uint32_t type = archive.messages.front().type;
      if (type == kIworkSlideType && component.stem == "Slide") {
        const auto fields = iwa_parse_fields(archive.messages.front().payload);
        style = iwa_reference_ids(*fields, 1).at(0);
      }
      if (type == kIworkShowType) show = &archive;
    }
  }
  PbFields show_fields = *iwa_parse_fields(show->messages.front().payload);
  PbFields list = *iwa_parse_fields(*pb_bytes(iwa_first_field(show_fields, 3)->value));
  for (std::size_t i = 1; i < slides; ++i) {
    const std::uint64_t slide = iwork_builder_take(builder);
    const std::size_t component = iwork_builder_add_component(
        builder, "Slide", slide, "Slide-" + std::to_string(slide), false);
    iwork_builder_push(builder, component, slide, kIworkSlideType,
                       iwork_slide_fields(style, true, layout));
    const std::uint64_t node = iwork_builder_take(builder);
    iwork_builder_push(builder, 0, node, kIworkSlideNodeType, iwork_slide_node_fields(slide, i));
    list.push_back({2, iwork_reference_value(node)});
  }
  // The builder's components may have moved: find the show again.
  for (IwaArchive& archive : builder.components[0].archives) {
    if (archive.messages.front().type != kIworkShowType) continue;
    iwa_set_field(show_fields, 3, PbBytes{iwa_encode_fields(list)});
    archive.messages.front().payload = iwa_encode_fields(show_fields);
  }
  auto document = iwork_document_from_package(iwork_build_metadata_stream(std::move(builder)));
  document->kind = DocumentKind::Keynote;
  return std::move(*document);
}

void CompleteSlides(benchmark::State& state) {
  const IworkDocument original = presentation(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    IworkDocument document = original;
    state.ResumeTiming();
    if (!iwork_complete_slide_placeholders(document)) {
      state.SkipWithError("completing failed");
      return;
    }
    benchmark::DoNotOptimize(document.streams);
  }
  state.counters["slides"] = static_cast<double>(state.range(0));
}

}  // namespace

BENCHMARK(NewPagesDocuments)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(NewNumbersDocuments)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(NewKeynoteDocuments)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CompleteSlides)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
