// The drawables of a hand-built Pages document listed: N drawables (images,
// shapes and tables in turn), half anchored in the body storage's attachment
// table and half floating on pages, all in the z-order list. Run at N = 1,000
// and 10,000: the work should grow linearly (at most 12 times for 10 times the
// drawables). No other program reads this format, so it stands alone. Run
// from a release build:
//   build/release/bin/pages_codec_drawable_bench
#include <bit>
#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/pages-codec/iwa_fields.h"
#include "pages-codec/drawable/drawables.h"

namespace {

using namespace quorvanta::pages_codec;
using namespace quorvanta::pages_codec::bench;

IworkDocument document_of(int drawables) {
  IworkDocument document;
  document.kind = DocumentKind::Pages;
  std::vector<IwaArchive>& main = document.streams["Index/Document.iwa"];
  std::vector<IwaArchive>& shapes = document.streams["Index/Drawables.iwa"];
  constexpr std::uint64_t kFirst = 100000;
  PbFields attachments;
  PbFields pages;
  PbFields z_order;
  PbFields page;
  for (int i = 0; i < drawables; ++i) {
    const std::uint64_t id = kFirst + static_cast<std::uint64_t>(i);
    const PbFields base{message_field(1, {message_field(1, {float_field(1, 10.0F * i), float_field(2, 5)}),
                                          message_field(2, {float_field(1, 100), float_field(2, 50)})})};
    PbFields own{message_field(1, base)};
    const std::uint32_t type = i % 3 == 0 ? 3005 : i % 3 == 1 ? 3004 : 6000;
    if (type == 3005) {
      own.push_back(message_field(14, {float_field(11, 0.5F), float_field(2, 0.1F)}));
      own.push_back(reference_field(11, 7));
      own.push_back(message_field(9, {float_field(1, 100), float_field(2, 50)}));
    }
    shapes.push_back(object(id, type, own));
    if (i % 2 == 0) {
      const std::uint64_t attachment = 2 * kFirst + static_cast<std::uint64_t>(i);
      main.push_back(object(attachment, 2003, {reference_field(1, id)}));
      attachments.push_back(message_field(1, {varint_field(1, static_cast<std::uint64_t>(i)),
                                              reference_field(2, attachment)}));
    } else {
      page.push_back(reference_field(4, id));
      if (page.size() == 10) {
        page.insert(page.begin(), varint_field(1, pages.size()));
        pages.push_back(message_field(1, page));
        page.clear();
      }
    }
    z_order.push_back(reference_field(1, id));
  }
  main.push_back(object(10, 2001, {{3, PbBytes{std::string(static_cast<std::size_t>(drawables), '\xEF')}},
                                   message_field(9, attachments)}));
  main.push_back(object(11, 10010, pages));
  main.push_back(object(12, 10015, z_order));
  return document;
}

void ListDrawables(benchmark::State& state) {
  IworkDocument document = document_of(static_cast<int>(state.range(0)));
  std::size_t listed = 0;
  for (auto _ : state) {
    const auto records = iwork_list_drawables(document);
    listed = records.size();
    benchmark::DoNotOptimize(records);
  }
  state.counters["drawables"] = static_cast<double>(listed);
}

}  // namespace

BENCHMARK(ListDrawables)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
