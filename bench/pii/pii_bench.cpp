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
//   pii_bench scan-page <kind> <path>  a page for the scan: mixed (prose with
//                                   e-mails, phones, cards, dates, URLs and
//                                   addresses, each value drawn afresh, about
//                                   990,000 characters; mixed100k the same
//                                   prose for 99,000), dots
//                                   (letters and dots without '@'), hex (hex
//                                   digits and colons) or urls (2,048-character
//                                   URLs); lines of at most 120 characters
//   pii_bench patterns <path>       the twelve expressions of the scan with
//                                   region hint US, one a line, for pcre2grep
//   pii_bench scan <in> <jit|interp>  pii_scan_text over the page, every
//                                   category but text, region hint US
//
// Each run prints "work <seconds>" (the work without process start and file
// reading) on standard output; validators also print nanoseconds per
// candidate.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "pii/canonical.h"
#include "pii/scan.h"
#include "pii/detector_settings.h"
#include "pii/validators.h"

namespace {

using namespace quorvanta::pii;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string read_file(const char* path) {
  std::ifstream input(path, std::ios::binary | std::ios::ate);
  std::string text(static_cast<std::size_t>(std::max<std::streamoff>(input.tellg(), 0)), '\0');
  input.seekg(0);
  input.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(input.gcount()));
  return text;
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
  const std::string text = read_file(in);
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

PersonalDataPage page_from_text(const std::string& text) {
  PersonalDataPage page;
  page.tokens.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), ' ') +
                                               std::count(text.begin(), text.end(), '\n') + 1));
  std::int64_t line = 0;
  double x = 0;
  std::size_t begin = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != ' ' && text[i] != '\n') continue;
    if (i > begin) {
      const double width = 8.0 * static_cast<double>(i - begin);
      page.tokens.push_back(PersonalDataToken{text.substr(begin, i - begin), page.tokens.size(),
                                              quorvanta::ocr::quad_from_box(x, static_cast<double>(line) * 14, width, 10),
                                              line, 0});
      x += width + 8;
    }
    if (i < text.size() && text[i] == '\n') {
      ++line;
      x = 0;
    }
    begin = i + 1;
  }
  return page;
}

int scan_page(std::string_view kind, const char* path) {
  std::string text;
  std::mt19937 random(7);
  const auto wrap = [&](std::string_view piece, std::size_t& column) {
    if (column + piece.size() + 1 > 120) {
      text += '\n';
      column = 0;
    } else if (column > 0) {
      text += ' ';
      ++column;
    }
    text += piece;
    column += piece.size();
  };
  std::size_t column = 0;
  if (kind == "mixed" || kind == "mixed100k") {
    const std::size_t size = kind == "mixed" ? 990'000 : 99'000;
    // Every value is drawn afresh, as on a real page: no two cards, phones
    // or dates need be alike, so nothing can be answered once for the page.
    const std::vector<std::string> words{"the", "report", "was", "sent", "to", "our", "office", "on", "Monday", "and",
                                         "filed", "under", "reference", "with", "a", "copy", "for", "review"};
    const std::vector<std::string> names{"ann.lee", "j.smith", "mary_o", "p.kumar", "li.wei", "tom"};
    const std::vector<std::string> domains{"example.org", "mail.example.com", "example.co.uk"};
    const std::vector<std::string> areas{"212", "415", "646", "312", "617", "202", "305", "713"};
    std::uniform_int_distribution<std::size_t> pick_word(0, words.size() - 1);
    std::uniform_int_distribution<int> pick_data(0, 9);
    std::uniform_int_distribution<int> digit(0, 9);
    const auto digits = [&](int count) {
      std::string out;
      for (int i = 0; i < count; ++i) out += static_cast<char>('0' + digit(random));
      return out;
    };
    const auto number = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    const auto pick = [&](const std::vector<std::string>& list) {
      return list[std::uniform_int_distribution<std::size_t>(0, list.size() - 1)(random)];
    };
    const auto card = [&] {
      // Fifteen digits after a 4, then the Luhn check digit.
      std::string body = "4" + digits(14);
      int sum = 0;
      for (std::size_t i = 0; i < body.size(); ++i) {
        int d = body[body.size() - 1 - i] - '0';
        if (i % 2 == 0) d = d * 2 > 9 ? d * 2 - 9 : d * 2;
        sum += d;
      }
      body += static_cast<char>('0' + (10 - sum % 10) % 10);
      return body.substr(0, 4) + " " + body.substr(4, 4) + " " + body.substr(8, 4) + " " + body.substr(12, 4);
    };
    const auto two = [](int v) { return (v < 10 ? "0" : "") + std::to_string(v); };
    const auto datum = [&]() -> std::string {
      switch (pick_data(random)) {
        case 0: return pick(names) + std::to_string(number(1, 99)) + "@" + pick(domains);
        case 1: return "+1 " + pick(areas) + " " + std::to_string(number(200, 999)) + " " + digits(4);
        case 2: return "card " + card();
        case 3: return "DOB: " + two(number(1, 12)) + "/" + two(number(1, 28)) + "/" + std::to_string(number(1940, 2010));
        case 4: return "https://example.com/path/" + digits(4) + "?q=" + digits(2);
        case 5:
          return std::to_string(number(1, 254)) + "." + std::to_string(number(0, 255)) + "." +
                 std::to_string(number(0, 255)) + "." + std::to_string(number(1, 254));
        case 6: return "Springfield " + digits(5);
        case 7: return "SSN " + std::to_string(number(100, 899)) + "-" + two(number(1, 99)) + "-" + digits(4);
        case 8: return "order " + digits(6);
        default: return "2001:db8::" + std::to_string(number(1, 9999));
      }
    };
    for (std::size_t n = 0; text.size() < size; ++n) {
      wrap(n % 25 == 24 ? datum() : words[pick_word(random)], column);
    }
  } else if (kind == "dots") {
    while (text.size() < 990'000) wrap("ab.cd.ef.gh.ij.kl.mn", column);
  } else if (kind == "hex") {
    while (text.size() < 990'000) wrap("0123:4567:89ab:cdef:0123:4567:89ab:cdef:01", column);
  } else if (kind == "urls") {
    const std::string url = "https://example.com/" + std::string(2028, 'a');
    while (text.size() < 990'000) {
      text += url;
      text += '\n';
    }
  } else {
    return 2;
  }
  std::ofstream(path, std::ios::binary) << text;
  return 0;
}

int patterns(const char* path) {
  // The same texts the scan builds, in its order, with the US postal row.
  std::ofstream out(path, std::ios::binary);
  out << R"(^\p{L}[\p{L}\p{M}]*(?:[.'-]\p{L}[\p{L}\p{M}]*)*$)" << '\n'
      << R"((?:[\p{L}\p{M}\p{N}!#$%&'*+/=?^_`{|}~.-]+(?:[ \n]*\.[ \n]*[\p{L}\p{M}\p{N}!#$%&'*+/=?^_`{|}~.-]+)*|"(?:[^"\\\n]|\\.)*")[ \n]*@[ \n]*(?:[\p{L}\p{M}\p{N}-]+(?:[ \n]*\.[ \n]*[\p{L}\p{M}\p{N}-]+)+|\[(?:IPv6:)?[0-9A-Fa-f:.]+\]))"
      << '\n'
      << R"([+(]?[0-9OIlSB](?:[ ()\-]*[0-9OIlSB]){1,30}\)?)" << '\n'
      << R"([A-Za-z]{2}[ -]{0,3}[0-9OIlSB]{2})" << '\n'
      << R"([A-Z][ -]{0,3}[A-Z](?:[ -]{0,3}[0-9OIlSB]){6}[ -]{0,3}[A-D])" << '\n'
      << R"([A-Z]{5}[ -]{0,3}[0-9OIlSB]{4}[ -]{0,3}[A-Z])" << '\n'
      << R"([0-9OIlSB]{1,4}[ ]{0,2}[-/.][ ]{0,2}[0-9OIlSB]{1,2}[ ]{0,2}[-/.][ ]{0,2}[0-9OIlSB]{2,4})" << '\n'
      << R"((?i)(?:[a-z]{3,9}\.? +[0-9]{1,2},? +[0-9]{4}|[0-9]{1,2}[ -][a-z]{3,9}\.?[ -][0-9]{4}|[0-9]{4} +[a-z]{3,9}\.? +[0-9]{1,2}))"
      << '\n'
      << R"((?i)\b(?:date[ \n]+of[ \n]+birth|birth[ \n]+date|dob)\b:?)" << '\n'
      << R"([0-9A-Fa-f:.]{3,64})" << '\n'
      << R"((?i)https?://[^\s<>]{1,2048})" << '\n'
      << R"([0-9]{5}(?:-[0-9]{4})?)" << '\n';
  return 0;
}

int scan(const char* in, std::string_view engine) {
  const std::string text = read_file(in);
  PersonalDataScanRequest request;
  request.pages.push_back(page_from_text(text));
  request.categories = {PersonalDataCategory::name,      PersonalDataCategory::email,
                        PersonalDataCategory::phone,     PersonalDataCategory::financial,
                        PersonalDataCategory::id_number, PersonalDataCategory::address};
  request.regions = {kRegionUS};
  request.reference_date = {2024, 6, 15};
  const auto start = Clock::now();
  const PersonalDataScanResult result = pii_scan_text(request, engine == "jit");
  const double work = seconds_since(start);
  std::printf("work %.6f\nfindings %zu candidates %llu warnings %zu\n", work, result.findings.size(),
              static_cast<unsigned long long>(result.candidates_examined), result.scan_warnings.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view command = argc > 1 ? argv[1] : "";
  if (command == "generate" && argc == 3) return generate(argv[2]);
  if (command == "canonical" && argc == 4) return canonical(argv[2], argv[3]);
  if (command == "validators" && argc == 2) return validators();
  if (command == "scan-page" && argc == 4) return scan_page(argv[2], argv[3]);
  if (command == "patterns" && argc == 3) return patterns(argv[2]);
  if (command == "scan" && argc == 4) return scan(argv[2], argv[3]);
  std::fprintf(stderr, "usage: pii_bench generate <path> | canonical <in> <out> | validators | scan-page <kind> <path> | patterns <path> | scan <in> <jit|interp>\n");
  return 2;
}
