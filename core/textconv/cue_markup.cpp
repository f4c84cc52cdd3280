/*
 * Cleans cue markup in one pass from left to right, in which tags are kept or dropped, character
 * references decoded and other text copied. clean_cue_text drives the scan and hands the results
 * to MarkupWriter, which holds back a run of untouched source bytes until something else has to be
 * written. Output is appended through the budget check, and a failure there or at the deadline
 * ends the scan. Kept tags that are still open sit on a stack, which decides what a closing tag
 * may close and what is closed at the end.
 */
#include "core/textconv/cue_markup.h"

#include <charconv>
#include <optional>
#include <vector>

#include "core/error/utf8.h"
#include "core/textconv/text_scan.h"

namespace quorvanta::core {
namespace {

// Bytes after an "&" within which its ";" must stand.
constexpr std::size_t kEntityWindow = 15;

// A number with an optional leading "+" that fits in 32 bits.
std::optional<std::uint32_t> parse_reference_number(std::string_view digits, int base) {
  // A lone "+" leaves nothing and is refused.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  // The number must fill the whole text: "12a" stops at the "a" and is refused, as is a value too
  // large for 32 bits.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

// Names match by exact case, so "LT" gives nothing, while "#65", "#x41" and "#X41" all give "A".
std::optional<char32_t> decode_character_reference(std::string_view name) {
  struct Named {
    std::string_view name;
    char32_t character;
  };
  static constexpr Named kNamed[] = {
      {"lt", U'<'},  {"gt", U'>'},           {"amp", U'&'},         {"quot", U'"'},
      {"apos", U'\''}, {"nbsp", U'\u00A0'}, {"lrm", U'\u200E'}, {"rlm", U'\u200F'},
  };
  for (const Named& named : kNamed) {
    if (name == named.name) return named.character;
  }
  if (!name.starts_with('#')) return std::nullopt;
  name.remove_prefix(1);
  std::optional<std::uint32_t> value;
  // from_chars takes no "0x" and no sign, so both are handled above it.
  if (name.starts_with('x') || name.starts_with('X')) {
    value = parse_reference_number(name.substr(1), 16);
  } else {
    value = parse_reference_number(name, 10);
  }
  if (!value) return std::nullopt;
  const std::uint32_t c = *value;
  // Surrogates and values past the end of Unicode have no valid UTF-8 form.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  // Tab and line feed are refused too, so a reference cannot add a line to a cue: with markup set,
  // "&#10;" comes out as "&amp;#10;".
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return std::nullopt;
  return static_cast<char32_t>(c);
}

namespace {

// The pending run is the range [run_begin_, run_end_) of the source, empty when both are equal.
// Path and budget are held by reference and must outlive the writer.
class MarkupWriter {
 public:
  MarkupWriter(std::string_view source, bool markup, const std::filesystem::path& path,
               const TextBudget& budget)
      : markup_(markup), path_(path), budget_(budget), source_(source) {}

  // Ordinary characters of the source are gathered into a run and appended
  // in one step.
  Result<void> ordinary(std::size_t begin, std::size_t end) {
    // A gap means that source bytes were dropped or replaced: in "ab<x>cd" the run 0 to 2 is
    // written out when the next one begins at 5.
    if (begin != run_end_) {
      QV_TRY(flush());
      run_begin_ = begin;
    }
    run_end_ = end;
    return {};
  }

  // Escapes a decoded "<" again, so that "&lt;b&gt;" stays visible text and does not turn into a
  // tag.
  Result<void> character(char32_t c) {
    QV_TRY(flush());
    if (markup_) {
      switch (c) {
        case U'&': return push("&amp;");
        case U'<': return push("&lt;");
        case U'>': return push("&gt;");
        default: break;
      }
    }
    char bytes[4];
    return push(std::string_view(bytes, utf8_encode(c, bytes)));
  }

  Result<void> push(std::string_view bytes) {
    // The pending run comes earlier in the source, so it has to go out first.
    QV_TRY(flush());
    return text_push_output(budget_, out_, bytes, path_);
  }

  Result<void> flush() {
    if (run_end_ > run_begin_) {
      const std::string_view run = source_.substr(run_begin_, run_end_ - run_begin_);
      // Emptied before the append, so that the run cannot be written twice.
      run_begin_ = run_end_;
      QV_TRY(text_push_output(budget_, out_, run, path_));
    }
    return {};
  }

  // Leaves out a run that is still pending, so flush must come before it.
  std::string take() { return std::move(out_); }

 private:
  bool markup_;
  const std::filesystem::path& path_;
  const TextBudget& budget_;
  std::string_view source_;
  std::string out_;
  std::size_t run_begin_ = 0;
  std::size_t run_end_ = 0;
};

bool is_kept_tag(std::string_view name) { return name == "b" || name == "i" || name == "u"; }

}  // namespace

Result<std::string> clean_cue_text(std::string_view text, bool markup,
                                   const std::filesystem::path& path, const TextBudget& budget) {
  MarkupWriter writer(text, markup, path, budget);
  std::vector<char> open_tags;
  // Once a "<" finds no ">" after it, no later one can, so the search is given up. This keeps a
  // long row of "<" from scanning the rest each time.
  bool tags_possible = true;
  std::size_t next_close = 0;  // a ">" at or after the current "<", once looked up
  std::size_t i = 0;
  while (i < text.size()) {
    QV_TRY(text_check_deadline(budget, path));
    const char byte = text[i];
    if (byte == '<' && tags_possible) {
      if (next_close <= i) next_close = text.find('>', i + 1);
      if (next_close == std::string_view::npos) {
        tags_possible = false;
      } else {
        std::string_view content = trim_unicode_white_space(text.substr(i + 1, next_close - i - 1));
        const bool closing = content.starts_with('/');
        while (content.starts_with('/')) content.remove_prefix(1);
        std::string_view name;
        WhiteSpaceWords(content).next(name);
        if (markup && is_kept_tag(name)) {
          const char letter = name.front();
          if (closing) {
            // Only the innermost open tag can be closed, and other closing tags are dropped:
            // "<b><i>x</b>y</i>" becomes "<b><i>xy</i></b>", its last tag added at the end.
            if (!open_tags.empty() && open_tags.back() == letter) {
              open_tags.pop_back();
              const char tag[] = {'<', '/', letter, '>'};
              QV_TRY(writer.push(std::string_view(tag, sizeof tag)));
            }
          } else {
            QV_TRY(text_check_budget(budget, 1, open_tags.size() + 1, path));
            open_tags.push_back(letter);
            const char tag[] = {'<', letter, '>'};
            QV_TRY(writer.push(std::string_view(tag, sizeof tag)));
          }
        }
        i = next_close + 1;
        continue;
      }
    }
    if (byte == '&') {
      // The window leaves at most 14 bytes for the name and bounds the search for each "&".
      // Without a known reference the "&" falls through and is kept as text.
      const std::size_t semicolon = text.substr(0, std::min(text.size(), i + 1 + kEntityWindow)).find(';', i + 1);
      if (semicolon != std::string_view::npos) {
        if (const auto decoded = decode_character_reference(text.substr(i + 1, semicolon - i - 1))) {
          QV_TRY(writer.character(*decoded));
          i = semicolon + 1;
          continue;
        }
      }
    }
    // Reached by characters that belong to no tag or reference, such as the "&" in "a & b". All
    // three are ASCII, so one byte is the whole character.
    if (markup && (byte == '&' || byte == '<' || byte == '>')) {
      QV_TRY(writer.character(static_cast<unsigned char>(byte)));
      ++i;
      continue;
    }
    const std::size_t length = text_char_at(text, i).length;
    QV_TRY(writer.ordinary(i, i + length));
    i += length;
  }
  // With no tag left open nothing below would write the last run.
  QV_TRY(writer.flush());
  while (!open_tags.empty()) {
    const char tag[] = {'<', '/', open_tags.back(), '>'};
    open_tags.pop_back();
    QV_TRY(writer.push(std::string_view(tag, sizeof tag)));
  }
  return writer.take();
}

}  // namespace quorvanta::core
