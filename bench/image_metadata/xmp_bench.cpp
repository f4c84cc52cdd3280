// The XMP pass over a 4 MiB packet with the title touched, beside
// `xmllint --noout` parsing the same packet from a file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/bench_process.h"
#include "engines/image_metadata/stores/xmp.h"

namespace {

using namespace quorvanta::engines::image_metadata;

// A packet of about `size` bytes: a title, then keyword items.
std::string big_packet(std::size_t size) {
  std::string packet =
      "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n <rdf:Description rdf:about=\"\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n  <dc:title><rdf:Alt><rdf:li "
      "xml:lang=\"x-default\">Old title</rdf:li></rdf:Alt></dc:title>\n  <dc:subject><rdf:Bag>\n";
  // Built before the loop so that its length counts towards the requested size.
  const std::string tail = "  </rdf:Bag></dc:subject>\n </rdf:Description>\n</rdf:RDF></x:xmpmeta>\n"
                           "<?xpacket end=\"w\"?>";
  // Stops at the first item that brings the total to size, so the packet overshoots by less than
  // one item. A size below head plus tail gives no items but still a closed packet.
  for (std::size_t i = 0; packet.size() + tail.size() < size; ++i) {
    packet += "   <rdf:li>keyword number " + std::to_string(i) + " &amp; more</rdf:li>\n";
  }
  return packet + tail;
}

// Built on the first call and then shared, so both benchmarks work on the same 4,194,304 bytes.
const std::string& packet() {
  static const std::string value = big_packet(4u << 20);
  return value;
}

void BM_XmpPassRewrite(benchmark::State& state) {
  // Set up outside the loop, so that the iterations share one set of edits.
  quorvanta::core::MetadataEdits edits;
  edits.set["title"] = "New title";
  for (auto _ : state) {
    auto out = process_xmp_packet(packet(), &edits, "bench.xmp");
    if (!out) state.SkipWithError(out.error().detail.c_str());
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * packet().size()));
}
BENCHMARK(BM_XmpPassRewrite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_XmllintNoout(benchmark::State& state) {
  const auto file = std::filesystem::temp_directory_path() / "quorvanta_xmp_bench.xmp";
  // The temporary stream is closed at the end of this statement, which flushes the packet to disk
  // before xmllint opens it.
  std::ofstream(file, std::ios::binary) << packet();
  for (auto _ : state) {
    if (!quorvanta::bench::run_peer_tool({"/usr/bin/xmllint", "--noout", file.string()}, true)) {
      state.SkipWithError("xmllint failed");
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * packet().size()));
  // Removed only after the loop, since every iteration reads the same file.
  std::filesystem::remove(file);
}
// Wall-clock time, because the work of a separate tool does not show in this process's own CPU
// time; the rewrite above uses it too, to keep the two comparable.
BENCHMARK(BM_XmllintNoout)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
