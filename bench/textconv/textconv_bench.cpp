// Our side of the text benchmarks, and the generator of their inputs.
//
//   textconv_bench generate-utf16 <path>   16 MiB of UTF-16LE text with CR LF line ends
//   textconv_bench generate-srt <path>     an SRT file of 10,000 cues
//   textconv_bench generate-prose <path>   about 4 MiB of prose in paragraphs
//   textconv_bench decode <in> <out>       read_text_file + decode_text_input, UTF-8 out
//   textconv_bench srt-to-vtt <in> <out>   decode, parse_subtitles, write_subtitles as WebVTT
//   textconv_bench cues <in> <out>         decode, make_text_cues, write_subtitles as SRT
//
// Each run prints "work <seconds>" (the conversion without process start) on
// standard output. The budgets are those of a text job, raised where the
// work needs it: an allocation limit of 4 GiB so that the read cap is the
// full 16 MiB, and 200,000 entries for the cues of 4 MiB of prose.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

#include "core/job/job_context.h"
#include "core/textconv/subtitle.h"
#include "core/textconv/text_budget.h"
#include "core/textconv/text_cues.h"
#include "core/textconv/text_input.h"

namespace {

using namespace quorvanta::core;

constexpr std::size_t kSixteenMiB = 16 * 1024 * 1024;

TextBudget bench_budget() {
  JobContext context;
  context.cancel = new_cancel_flag();
  context.started = std::chrono::steady_clock::now();
  context.intake_limits.max_decode_alloc_bytes = 4ull << 30;
  context.engine_limits.max_output_entries = 200'000;
  return text_budget_from_context(context);
}

bool write_file(const char* path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

constexpr std::string_view kWords[] = {
    "the",   "river", "morning", "quietly", "station", "window", "letters", "carried",
    "over",  "green", "numbers", "3.14",    "after",   "again",  "small",   "garden",
    "under", "light", "voices",  "&",       "road",    "caf\u00e9", "na\u00efve", "yesterday",
};
constexpr std::string_view kEnds[] = {".", ".", ".", "?", "!", "..."};

// Sentences of 4 to 18 words, paragraphs of 2 to 7 sentences; every tenth
// paragraph is unspaced Japanese.
std::string prose(std::size_t size) {
  std::mt19937 random(42);
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  std::string out;
  std::size_t paragraph = 0;
  while (out.size() < size) {
    if (++paragraph % 10 == 0) {
      for (std::size_t k = 0, n = 2 + pick(4); k < n; ++k) {
        constexpr std::string_view kKana = "\u6f22\u5b57\u3072\u3089\u304c\u306a\u3001";
        for (std::size_t c = 0, m = 8 + pick(30); c < m; ++c) out += kKana.substr(pick(7) * 3, 3);
        out += "\u3002";
      }
    } else {
      for (std::size_t k = 0, n = 2 + pick(6); k < n; ++k) {
        if (k > 0) out += ' ';
        for (std::size_t w = 0, m = 4 + pick(15); w < m; ++w) {
          if (w > 0) out += (pick(9) == 0 ? "\n" : " ");
          out += kWords[pick(std::size(kWords))];
        }
        out += kEnds[pick(std::size(kEnds))];
      }
    }
    out += "\n\n";
  }
  return out;
}

std::string utf16_text() {
  // Mixed Latin, accented and Japanese lines, CR LF line ends, to 16 MiB.
  const std::u16string line = u"The morning train to K\u00f6ln leaves at 7:45 \u6f22\u5b57\u3072\u3089\u304c\u306a.\r\n";
  std::string out = "\xFF\xFE";
  while (out.size() + line.size() * 2 <= kSixteenMiB) {
    for (const char16_t unit : line) {
      out += static_cast<char>(unit & 0xFF);
      out += static_cast<char>(unit >> 8);
    }
  }
  return out;
}

std::string srt_text() {
  std::string out;
  for (std::uint64_t k = 0; k < 10'000; ++k) {
    const std::uint64_t start = k * 2'500;
    const std::uint64_t end = start + 2'000;
    char timing[80];
    std::snprintf(timing, sizeof timing, "%02llu:%02llu:%02llu,%03llu --> %02llu:%02llu:%02llu,%03llu\n",
                  static_cast<unsigned long long>(start / 3'600'000), static_cast<unsigned long long>(start / 60'000 % 60),
                  static_cast<unsigned long long>(start / 1000 % 60), static_cast<unsigned long long>(start % 1000),
                  static_cast<unsigned long long>(end / 3'600'000), static_cast<unsigned long long>(end / 60'000 % 60),
                  static_cast<unsigned long long>(end / 1000 % 60), static_cast<unsigned long long>(end % 1000));
    out += std::to_string(k + 1) + "\n" + timing;
    out += (k % 3 == 0) ? "<i>Where are you going,</i> she asked &amp; waited.\nNowhere in particular.\n\n"
                        : "The train was late again tonight.\n\n";
  }
  return out;
}

Result<std::string> read_input(const char* path, const TextBudget& budget) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return std::unexpected(error_new(ErrorKind::NotFound, "open text file", path, "cannot open"));
  }
  auto bytes = read_text_file(fd, text_read_cap(budget), path, budget);
  ::close(fd);
  return bytes;
}

Result<std::string> convert(std::string_view mode, const char* input) {
  const TextBudget budget = bench_budget();
  const std::string bytes = QV_TRY(read_input(input, budget));
  if (mode == "decode") return decode_text_input(bytes, input, false);
  if (mode == "srt-to-vtt") {
    const std::string text = QV_TRY(decode_text_input(bytes, input, false));
    const auto cues = QV_TRY(parse_subtitles(text, SubtitleFormat::Srt, input, budget));
    return write_subtitles(cues, SubtitleFormat::Vtt, input, budget);
  }
  const std::string text = QV_TRY(decode_text_input(bytes, input, true));
  const TextCues cues = QV_TRY(make_text_cues(text, input, budget));
  std::fprintf(stderr, "%zu cues\n", cues.cues.size());
  return write_subtitles(cues.cues, SubtitleFormat::Srt, input, budget);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (argc == 3 && mode.starts_with("generate-")) {
    const std::string bytes = mode == "generate-utf16" ? utf16_text()
                              : mode == "generate-srt" ? srt_text()
                                                       : prose(4 * 1024 * 1024);
    return write_file(argv[2], bytes) ? 0 : 1;
  }
  if (argc != 4 || (mode != "decode" && mode != "srt-to-vtt" && mode != "cues")) {
    std::fprintf(stderr, "usage: %s generate-utf16|generate-srt|generate-prose <path>\n"
                         "       %s decode|srt-to-vtt|cues <in> <out>\n", argv[0], argv[0]);
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const auto output = convert(mode, argv[2]);
  const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
  if (!output) {
    std::fprintf(stderr, "%s\n", error_text(output.error()).c_str());
    return 1;
  }
  if (!write_file(argv[3], *output)) return 1;
  std::printf("work %.4f\n", spent.count());
  return 0;
}
