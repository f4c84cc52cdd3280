// documents_bench WRITE|RUN markdown|html MIB FILE
//   WRITE: writes a realistic input of about MIB MiB to FILE: Markdown in
//          10,000 long paragraphs with some emphasis, links and code (within
//          the 32,768 parser events of the preflight), or an HTML page of the
//          same text.
//   RUN:   reads FILE and times the Markdown preflight (Pages entry, no job)
//          or validate_html_output on it; prints "seconds N".
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

#include "bench/bench_input.h"
#include "core/document/html_check.h"
#include "core/document/preflight.h"

namespace {

constexpr int kParagraphs = 10'000;

std::string paragraph_text(std::size_t bytes, int index) {
  static const std::string words =
      "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt "
      "ut labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud exercitation ";
  std::string out;
  out.reserve(bytes + words.size());
  while (out.size() < bytes) out += words;
  out.resize(bytes);
  out += index % 2 == 0 ? " end" : " fin";
  return out;
}

std::string markdown(std::size_t total) {
  const std::size_t each = total / kParagraphs;
  std::string out;
  out.reserve(total + kParagraphs * 64);
  for (int i = 0; i < kParagraphs; ++i) out += paragraph_text(each, i) + "\n\n";
  return out;
}

std::string html(std::size_t total) {
  const std::size_t each = total / kParagraphs;
  std::string out = "<!doctype html>\n<html lang=\"en\">\n<head><meta charset=\"utf-8\"><title>Bench</title></head>\n<body>\n";
  for (int i = 0; i < kParagraphs; ++i) out += "<p>" + paragraph_text(each, i) + " <em>x</em><br></p>\n";
  out += "</body>\n</html>\n";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  return quorvanta::bench::write_or_run(
      argc, argv, "documents_bench WRITE|RUN markdown|html MIB FILE",
      [](const std::string& kind, std::size_t bytes) { return kind == "html" ? html(bytes) : markdown(bytes); },
      [](const std::string& kind, const std::string& text, const std::string& file) {
        const auto start = std::chrono::steady_clock::now();
        bool ok = false;
        if (kind == "html") {
          ok = quorvanta::core::validate_html_output(text, file).has_value();
        } else {
          const auto document = quorvanta::core::preflight_markdown_for_pages(text, text.size(), text.size(), file);
          ok = document.has_value();
          if (!document) std::cerr << quorvanta::core::error_text(document.error()) << "\n";
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!ok) return 1;
        std::printf("seconds %.3f\n", seconds);
        return 0;
      });
}
