// Our side of the personal-data benchmarks, and the generator of their input.
//
//   pii_bench generate <path>       a page of 100,000 characters in 20,000 words:
//                                   lines of 10 words, blocks of 20 lines (blank
//                                   line between blocks), Latin, fullwidth,
//                                   Arabic-Indic and Devanagari digits, no-break
//                                   spaces and minus signs inside words
//   pii_bench canonical <in> <out>  reads the page, makes one word per token with
//                                   its box, builds the canonical text and
//                                   writes the blocks' texts
//   pii_bench validators            the validators over 1,000,000 candidates
//
// Each run prints "work <seconds>" (the work without process start and file
// reading) on standard output; validators also print nanoseconds per
// candidate.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "pii/canonical.h"
#include "pii/detector_settings.h"
#include "pii/validators.h"

namespace {

using namespace quorvanta::pii;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

int generate(const char* path) {
  // Four characters per word plus its separator: 20,000 words make 100,000.
  const std::vector<std::string> pieces{"a", "B", "7", "\uFF21", "\uFF13", "\u0663", "\u0967", "\u00A0", "\u2212",
                                        "e", "x", "\u00E9", "@", "-", "0"};
  std::mt19937 random(42);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::string text;
  for (int w = 0; w < 20'000; ++w) {
    for (int c = 0; c < 4; ++c) text += pieces[pick(random)];
    if (w % 200 == 199) {
      text += "\n\n";
    } else {
      text += w % 10 == 9 ? '\n' : ' ';
    }
  }
  std::ofstream(path, std::ios::binary) << text;
  return 0;
}

int canonical(const char* in, const char* out) {
  std::ifstream input(in, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
  PersonalDataPage page;
  std::int64_t line = 0, block = 0;
  double x = 0;
  std::size_t begin = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != ' ' && text[i] != '\n') continue;
    if (i > begin) {
      page.tokens.push_back(PersonalDataToken{text.substr(begin, i - begin), page.tokens.size(),
                                              quorvanta::ocr::quad_from_box(x, static_cast<double>(line) * 30, 40, 20),
                                              line, block});
      x += 50;
    }
    if (i < text.size() && text[i] == '\n') {
      if (i > 0 && text[i - 1] == '\n') ++block;
      ++line;
      x = 0;
    }
    begin = i + 1;
  }
  const auto start = Clock::now();
  const CanonicalText result = build_canonical_text(page, kMaxCanonicalCharacters);
  const double work = seconds_since(start);
  std::ofstream output(out, std::ios::binary);
  for (const CanonicalBlock& b : result.blocks) output << b.text << "\n\n";
  std::printf("work %.6f\n", work);
  return result.warnings.empty() ? 0 : 1;
}

int validators() {
  // A realistic mix: the candidates a scan hands over, about half of them valid.
  const std::vector<std::string> samples{
      "4111111111111111", "4111111111111112", "378282246310005", "6011111111111117", "5555555555554444",
      "GB82WEST12345698765432", "DE89370400440532013000", "GB83WEST12345698765432", "123456789", "078051120",
      "AB123456C", "QQ123456C", "ABCPE1234F", "ABCXE1234F"};
  const std::vector<std::string> dates{"15/06/1990", "31/04/1990", "1990-06-15", "June 15, 1990", "15-Jun-1990",
                                       "Sept. 3 1999", "29/02/2023"};
  const CalendarDate reference{2024, 6, 15};
  std::size_t accepted = 0;
  const std::size_t total = 1'000'000;
  const auto start = Clock::now();
  for (std::size_t i = 0; i < total; ++i) {
    const std::size_t k = i % (samples.size() + dates.size());
    if (k >= samples.size()) {
      accepted += is_plausible_birth_date(dates[k - samples.size()], reference, false);
      continue;
    }
    const std::string& s = samples[k];
    if (k < 5) accepted += is_valid_payment_card(s);
    else if (k < 8) accepted += is_valid_iban(s);
    else if (k < 10) accepted += is_valid_us_ssn(s);
    else if (k < 12) accepted += is_valid_uk_nino(s);
    else accepted += is_valid_india_pan(s);
  }
  const double work = seconds_since(start);
  std::printf("work %.6f\nper candidate %.1f ns (%zu of %zu accepted)\n", work, work * 1e9 / total, accepted, total);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view command = argc > 1 ? argv[1] : "";
  if (command == "generate" && argc == 3) return generate(argv[2]);
  if (command == "canonical" && argc == 4) return canonical(argv[2], argv[3]);
  if (command == "validators" && argc == 2) return validators();
  std::fprintf(stderr, "usage: pii_bench generate <path> | canonical <in> <out> | validators\n");
  return 2;
}
