// epub_validate_bench write FILE [MIB] | check FILE
//   write: writes a book of about MIB MiB (default 250, just under the
//          256 MiB output limit) with the EPUB writer: chapters of long
//          paragraphs under level-1 headings.
//   check: reads FILE into memory, as the validator of a staged book does,
//          then times the validator alone on its bytes and prints the
//          seconds and the peak resident memory before and after it ran.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "core/detect/zip_writer.h"
#include "engines/documents/epub_validator.h"
#include "engines/documents/epub_writer.h"

namespace {

using namespace quorvanta;
namespace block = core::document_block;
namespace inl = core::document_inline;

// Generates a large EPUB book, or validates an existing one while measuring time and memory.
// Writing builds document blocks, turns them into package entries, zips those in memory and saves
// the result; checking loads such a file whole and times the validator alone. They are separate
// actions, so the memory used to generate a book does not count in the peak reported for
// validating it. Both pass the same size limit to the engine code.
long peak_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The last repeat of the words may overshoot, hence the extra reserve and the cut back to the
// exact size. The index is added after the cut, so each paragraph is unique and a few bytes longer
// than asked.
std::string paragraph(std::size_t bytes, std::size_t index) {
  static const std::string words =
      "the river ran past old mills and quiet fields while evening light settled over every roof. ";
  std::string out;
  out.reserve(bytes + words.size());
  while (out.size() < bytes) out += words;
  out.resize(bytes);
  out += std::to_string(index);
  return out;
}

constexpr std::uint64_t kLimit = 256ULL << 20;

int check(const char* file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The peak is a high-water mark that never falls. Taken after the load, it already includes the
  // book, so the rise printed later is what validation needed beyond that.
  const long before = peak_kib();
  const auto start = std::chrono::steady_clock::now();
  const auto checked = engines::documents::validate_epub(
      bytes, file,
      engines::documents::EpubCheckContext{kLimit, core::new_cancel_flag(),
                                           std::chrono::steady_clock::now() + std::chrono::hours(1)});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!checked) {
    std::fprintf(stderr, "validation failed: %s\n", checked.error().detail.c_str());
    return 1;
  }
  // Linux reports the peak in KiB, so dividing by 1024 gives MiB.
  std::printf("book %.1f MiB: validation %.2f s, peak resident memory %ld MiB before, %ld MiB after\n",
              static_cast<double>(bytes.size()) / (1 << 20), seconds, before / 1024, peak_kib() / 1024);
  return 0;
}

int write(const char* file, std::uint64_t mib) {  constexpr std::size_t kParagraphBytes = 4000;
  constexpr std::size_t kParagraphsPerChapter = 100;
  // The default 250 MiB gives 262,144,000 / 4,000 = 65,536 paragraphs. Headings, index digits and
  // markup come on top, which is why the default stays below the 256 MiB limit.
  const std::size_t paragraphs = (mib << 20) / kParagraphBytes;

  core::DocumentBlocks blocks;
  for (std::size_t p = 0; p < paragraphs; ++p) {
    // True at p = 0, so text never precedes the first heading; p = 100 opens Chapter 2. With
    // 65,536 paragraphs there are 656 chapters, the last holding 36.
    if (p % kParagraphsPerChapter == 0) {
      blocks.push_back({block::Heading{{{inl::Text{"Chapter " + std::to_string(p / kParagraphsPerChapter + 1)}}}, 1}});
    }
    blocks.push_back({block::Paragraph{{{inl::Text{paragraph(kParagraphBytes, p)}}}}});
  }
  core::JobContext context;
  context.started = std::chrono::steady_clock::now();
  context.cancel = core::new_cancel_flag();
  engines::documents::EpubMetadata metadata;
  metadata.identifier_seed = "bench";
  metadata.title = "Bench";
  metadata.language = "en";
  const auto write_start = std::chrono::steady_clock::now();
  auto entries = engines::documents::write_epub_package(blocks, metadata, kLimit, "/bench/book.md", context);
  if (!entries) {
    std::fprintf(stderr, "writing failed: %s\n", entries.error().detail.c_str());
    return 1;
  }
  // The entries now carry the text, so the blocks are released before zipping adds another copy in
  // memory.
  blocks.clear();
  core::MemoryZipSink sink;
  {
    core::ZipWriter writer(sink, "book.epub", "write bench book");
    // EPUB requires mimetype to be the first entry and uncompressed, so it is added ahead of the
    // package entries.
    bool ok = writer.add_stored("mimetype", "application/epub+zip").has_value();
    // After one failed add, the short circuit skips the remaining entries, and finish is not
    // called either.
    for (const auto& [name, data] : *entries) ok = ok && writer.add_stored(name, data).has_value();
    if (!ok || !writer.finish()) {
      std::fprintf(stderr, "zipping failed\n");
      return 1;
    }
  }
  entries->clear();
  const std::string bytes = sink.take();
  // The temporary stream closes at the end of this statement, so the time printed next includes
  // flushing the file.
  std::ofstream(file, std::ios::binary) << bytes;
  std::printf("book %.1f MiB written in %.2f s\n", static_cast<double>(bytes.size()) / (1 << 20),
              std::chrono::duration<double>(std::chrono::steady_clock::now() - write_start).count());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Without a FILE argument the action stays empty, so a lone "check" falls through to the usage
  // text and exit code 2.
  const std::string action = argc > 2 ? argv[1] : "";
  if (action == "write") return write(argv[2], argc > 3 ? std::stoull(argv[3]) : 250);
  if (action == "check") return check(argv[2]);
  std::fprintf(stderr, "usage: epub_validate_bench write FILE [MIB] | check FILE\n");
  return 2;
}
