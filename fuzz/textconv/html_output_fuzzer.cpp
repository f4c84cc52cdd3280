// The Markdown and plain-text writers and the page check over arbitrary
// text: every page written from it passes validate_standalone_html, literal
// Markdown passes the output check (paragraphs of text only), and the page check itself answers
// any text with a value or an Error. Failures other than limits are traps.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/textconv/html_output.h"
#include "core/textconv/text_validation.h"
#include "fuzz_budget.h"

namespace {

using namespace quorvanta::core;

void expect_limit_or_success(const Result<void>& result) {
  if (!result && result.error().kind != ErrorKind::LimitsExceeded) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = quorvanta::fuzzing::fuzz_text(data, size);
  if (!text) return 0;
  const TextBudget budget = quorvanta::fuzzing::fuzz_budget();
  const std::filesystem::path path = "/in/fuzz.md";
  // The page check on the text itself, and on the text inside the skeleton.
  (void)validate_standalone_html(*text, path, budget);
  (void)validate_standalone_html(std::string(kHtmlPageHead) + *text + std::string(kHtmlPageTail), path, budget);
  for (const auto& [source, extension] : {std::pair{"md", "html"}, std::pair{"txt", "html"}}) {
    const auto page = write_html_document(*text, source, extension, path, budget);
    if (!page) {
      if (page.error().kind != ErrorKind::LimitsExceeded) __builtin_trap();
      continue;
    }
    expect_limit_or_success(validate_standalone_html(*page, path, budget));
  }
  // A small allocation limit gives up large parses part way through.
  TextBudget small = budget;
  small.intake_limits.max_decode_alloc_bytes = 256 * 1024;
  const auto limited = write_html_document(*text, "md", "html", path, small);
  if (!limited && limited.error().kind != ErrorKind::LimitsExceeded) __builtin_trap();
  // Literal Markdown read back as a staged output: paragraphs of text only.
  const auto markdown = write_html_document(*text, "txt", "md", path, budget);
  if (!markdown) __builtin_trap();
  const int fd = ::memfd_create("literal.md", 0);
  if (fd >= 0) {
    const bool written = ::write(fd, markdown->data(), markdown->size()) == static_cast<ssize_t>(markdown->size());
    const auto checked = validate_text_output(fd, path, TextOutputExpectation{*markdown, std::nullopt, budget, "md"});
    ::close(fd);
    if (written) expect_limit_or_success(checked);
  }
  (void)write_html_document(*text, "md", "txt", path, budget);
  return 0;
}
