// preflight_bench docx|rtf FILE
//   Reads FILE and runs the DOCX package preflight or the RTF preflight on
//   it, as a job would: the whole file in memory, then one pass. The DOCX
//   run's byte limit is 1 GiB and its allocation limit 16 GiB, so that a
//   100 MiB package full of pictures stays within the image budget (eight
//   times the decoded pictures, against half the allocation limit); the
//   default 1 GiB would refuse it. Prints "seconds N" for the preflight alone
//   and the size of what it kept.
#include <chrono>
#include <fstream>
#include <iostream>
#include <string>

#include "engines/documents/docx_preflight.h"
#include "engines/documents/rtf_preflight.h"

int main(int argc, char** argv) {
  using namespace quorvanta;
  if (argc != 3) {
    std::cerr << "usage: preflight_bench docx|rtf FILE\n";
    return 2;
  }
  const std::string kind = argv[1];
  std::ifstream in(argv[2], std::ios::binary | std::ios::ate);
  std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));

  const auto start = std::chrono::steady_clock::now();
  core::Result<engines::documents::CleanedSource> cleaned;
  if (kind == "docx") {
    core::JobContext job;
    job.started = start;
    job.intake_limits.max_decode_alloc_bytes = std::uint64_t{16} << 30;
    job.engine_limits.wall_clock_limit = std::chrono::hours(1);
    job.cancel = core::new_cancel_flag();
    cleaned = engines::documents::preflight_docx(bytes, std::uint64_t{1} << 30, argv[2], job);
  } else {
    cleaned = engines::documents::preflight_rtf(bytes, argv[2]);
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (!cleaned) {
    std::cerr << cleaned.error().detail << "\n";
    return 1;
  }
  std::cout << "seconds " << took.count() << "\nkept " << cleaned->bytes.size() << "\n";
  return 0;
}
