/*
 * Measures what each page would make a renderer decode and read, and refuses a page that asks for
 * too much. pdf_check_page_streams runs one PageStreams over the pages in order, and page walks
 * the resources, the content and the annotation appearances. For a content stream or form, drawing
 * decodes the bytes, has shown_text count string bytes and XObject draws, and adds the text of the
 * forms drawn. Decoded bytes add up in total_, while text counts are returned up the recursion;
 * each has its own limit. Visited objects are remembered across pages, so shared fonts and forms
 * count against the first page that reaches them.
 */
#include "core/pdf/pdf_page_streams.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include "core/error/refusal.h"
#include "core/pdf/pdf_content_scan.h"
#include "core/pdf/pdf_page_tree.h"
#include "core/pdf/pdf_references.h"
#include "core/pdf/pdf_stream_decode.h"

namespace quorvanta::core {
namespace {

namespace fs = std::filesystem;

// Filters whose output is an image rather than a run of instructions; DCT and CCF are the short
// forms of DCTDecode and CCITTFaxDecode.
constexpr std::array<std::string_view, 6> kPictureFilters = {"JBIG2Decode", "DCTDecode", "DCT",
                                                             "JPXDecode",   "CCITTFaxDecode", "CCF"};

bool picture_filter(const PdfObject* filter) {
  const auto named = [](const PdfObject& value) {
    const PdfName* name = value.get_if<PdfName>();
    return name != nullptr && std::ranges::find(kPictureFilters, name->bytes) != kPictureFilters.end();
  };
  if (filter == nullptr) return false;
  // One picture filter anywhere in a chain is enough: ASCII85Decode followed by DCTDecode answers
  // true.
  if (const PdfArray* list = filter->get_if<PdfArray>()) return std::ranges::any_of(*list, named);
  return named(*filter);
}

int hex_value(std::uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Bytes that can make up a name, number or operator. The last branch of shown_text is entered on
// such a byte, so it consumes at least one and the scan moves on.
bool regular(std::uint8_t c) { return !is_pdf_white_space(c) && !is_pdf_delimiter(c); }

// What one content stream shows: the bytes of its string operands, more than
// the glyphs they draw (a two-byte font draws one glyph for two), and how
// often it draws each named XObject.
struct ShownText {
  std::uint64_t string_bytes = 0;
  std::map<std::string, std::uint64_t> draws;
};

// A lexical pass, not a parse: strings, hex strings, names and the other
// tokens, with comments and inline image data skipped. Damaged content only
// makes the count larger or smaller by what the damage hides.
Result<ShownText> shown_text(std::span<const std::uint8_t> data, const PdfBudget& budget, const fs::path& path) {
  ShownText shown;
  std::optional<std::string> last_name;
  std::size_t i = 0;
  const std::size_t n = data.size();
  std::size_t next_check = 0;
  while (i < n) {
    // Tested at the start and then about once per MiB (1 << 20 bytes) rather than for each token,
    // so a long stream can still be stopped midway.
    if (i >= next_check) {
      QV_TRY(pdf_check_deadline(budget, path));
      next_check = i + (std::size_t{1} << 20);
    }
    const std::uint8_t c = data[i];
    if (is_pdf_white_space(c)) {
      ++i;
    } else if (c == '%') {
      while (i < n && data[i] != '\r' && data[i] != '\n') ++i;
    } else if (c == '(') {
      // Parentheses nest inside a string, and the depth tells the closing one from the inner ones:
      // (a(b)c) counts 5 bytes, leaving out the outer pair.
      int depth = 1;
      for (++i; i < n && depth > 0; ++i) {
        // The byte after a backslash is stepped over before the depth tests, so an escaped
        // parenthesis does not close the string. The pair counts as one byte; an octal escape such
        // as \101 counts as 3, which errs on the high side.
        if (data[i] == '\\') {
          ++i;
        } else if (data[i] == '(') {
          ++depth;
        } else if (data[i] == ')' && --depth == 0) {
          continue;
        }
        ++shown.string_bytes;
      }
      last_name.reset();
    } else if (c == '<' && i + 1 < n && data[i + 1] == '<') {
      // This case must come before the single <, or a dictionary would be read as a hex string.
      // Just the marker is skipped, so strings inside the dictionary are counted too.
      i += 2;
    } else if (c == '<') {
      std::uint64_t digits = 0;
      for (++i; i < n && data[i] != '>'; ++i) digits += hex_value(data[i]) >= 0 ? 1 : 0;
      ++i;
      // Two digits make a byte, and an odd last digit counts as a whole one: <41424> has 5 digits
      // and adds (5 + 1) / 2 = 3.
      shown.string_bytes += (digits + 1) / 2;
      last_name.reset();
    } else if (c == '/') {
      std::string name;
      for (++i; i < n && regular(data[i]); ++i) {
        // #31 stands for the byte 3 * 16 + 1 = 49, the digit 1, so /Fm#31 and /Fm1 are counted as
        // one name. A # without two hex digits after it is kept as it is.
        if (data[i] == '#' && i + 2 < n && hex_value(data[i + 1]) >= 0 && hex_value(data[i + 2]) >= 0) {
          name += static_cast<char>(hex_value(data[i + 1]) * 16 + hex_value(data[i + 2]));
          i += 2;
        } else {
          name += static_cast<char>(data[i]);
        }
      }
      // Held as the possible operand of a following Do; a string, number or other operator in
      // between clears it.
      last_name = std::move(name);
    } else if (!regular(c)) {
      ++i;
    } else {
      const std::size_t start = i;
      while (i < n && regular(data[i])) ++i;
      const std::string_view token(reinterpret_cast<const char*>(data.data()) + start, i - start);
      if (token == "Do" && last_name) ++shown.draws[*last_name];
      // Image data may hold any byte, and a stray ( in it would swallow the operators that follow,
      // so the data is jumped over.
      if (token == "ID") {
        // An inline image's data runs to an "EI" between white space.
        std::size_t at = i + 1;
        // The search starts after the one white-space byte that follows ID, so data[at - 1]
        // exists. EI must stand alone, with white space before it and a non-regular byte or the
        // end after it.
        while (at + 1 < n && !(data[at] == 'E' && data[at + 1] == 'I' && is_pdf_white_space(data[at - 1]) &&
                               (at + 2 == n || !regular(data[at + 2])))) {
          ++at;
        }
        // Moves past the EI; when none is found, the scan ends at n.
        i = std::min(at + 2, n);
      }
      last_name.reset();
    }
  }
  return shown;
}

// "12 thousand characters", "1 million characters": a count as a person
// reads it, rounded.
std::string rough_count(std::uint64_t n, std::string_view what) {
  // Half a unit is added before dividing, which rounds to the nearest: 1,600,000 gives 2 million
  // and, below, 12,345 gives 12 thousand.
  if (n >= 1'000'000) return fmt::format("{} million {}", (n + 500'000) / 1'000'000, what);
  if (n >= 1'000) return fmt::format("{} thousand {}", (n + 500) / 1'000, what);
  return fmt::format("{} {}", n, what);
}

// One instance checks all pages of a call and holds references to the document, budget and path,
// which must outlive it. resource_dictionary, pattern, graphics_state and font walk structure and
// report just failure; drawing and annotation answer a text count. The first failure is final: it
// returns early and leaves ids in drawing_now_, so the instance must not be used afterwards.
class PageStreams {
 public:
  PageStreams(const PdfDocument& document, const PdfBudget& budget, const fs::path& path)
      : document_(document),
        budget_(budget),
        path_(path),
        limit_(pdf_page_stream_limit(budget)),
        text_limit_(pdf_page_text_limit(budget)) {}

  Result<void> page(PdfObjectId page, std::size_t index) {
    index_ = index;
    // A new page gets the full decoding share, while seen_ and shown_ carry over.
    total_ = 0;
    auto found = pdf_get_dictionary(document_, page);
    if (!found) return {};
    const PdfDictionary& dictionary = **found;
    const std::optional<PdfObject> resources =
        QV_TRY(pdf_inherited_attribute(document_, page, "Resources", budget_, path_));
    // Points into `resources`, which therefore has to live until the content below has been
    // walked.
    const PdfDictionary* page_resources = resources ? dictionary_of(&*resources) : nullptr;
    // Resources are walked whether or not the content uses them, so an undrawn form is decoded and
    // charged too. Its text is not added here; it counts where the form is drawn.
    if (resources) QV_TRY(resource_dictionary(*resources, 0));
    std::uint64_t text = 0;
    if (const PdfObject* contents = dictionary.find("Contents")) {
      auto resolved = pdf_resolve_reference(document_, *contents, budget_, path_);
      if (const PdfArray* parts = resolved ? (*resolved)->get_if<PdfArray>() : nullptr) {
        for (const PdfObject& part : *parts) text = pdf_saturating_add(text, QV_TRY(drawing(part, page_resources, 0)));
      } else {
        text = QV_TRY(drawing(*contents, page_resources, 0));
      }
    }
    if (const PdfObject* annots = dictionary.find("Annots")) {
      auto list = pdf_resolve_reference(document_, *annots, budget_, path_);
      if (const PdfArray* items = list ? (*list)->get_if<PdfArray>() : nullptr) {
        for (const PdfObject& item : *items) text = pdf_saturating_add(text, QV_TRY(annotation(item)));
      }
    }
    if (text > text_limit_) {
      return std::unexpected(refusal(
          ErrorKind::LimitsExceeded, path_,
          fmt::format("Page {} of this PDF holds more text than one conversion may read (about {}). Try "
                      "converting a copy of the PDF without that page.",
                      index_ + 1, rough_count(text_limit_, "characters"))));
    }
    return {};
  }

 private:
  const PdfObject* resolve(const PdfObject& value) {
    // A reference that cannot be resolved becomes null rather than a failure, so broken links are
    // passed over.
    auto resolved = pdf_resolve_reference(document_, value, budget_, path_);
    return resolved ? *resolved : nullptr;
  }

  // The object `value` leads to, or null when a reference has been followed
  // before (what it holds is checked already) or leads nowhere.
  const PdfObject* follow(const PdfObject& value) {
    // Direct values have no id and are looked at each time; a repeated reference answers null.
    // Code that needs the object again must use resolve.
    if (const PdfObjectId* id = value.get_if<PdfObjectId>(); id != nullptr && !seen_.insert(*id).second) return nullptr;
    return resolve(value);
  }

  static const PdfDictionary* dictionary_of(const PdfObject* value) {
    if (value == nullptr) return nullptr;
    if (const PdfStream* s = value->get_if<PdfStream>()) return &s->dictionary;
    return value->get_if<PdfDictionary>();
  }

  static bool name_is(const PdfDictionary& dictionary, std::string_view key, std::string_view name) {
    const PdfObject* value = dictionary.find(key);
    const PdfName* found = value != nullptr ? value->get_if<PdfName>() : nullptr;
    return found != nullptr && found->bytes == name;
  }

  Result<void> deeper(std::uint64_t depth) const {
    // The ceiling itself is refused, so a ceiling of 100 allows depths 0 to 99. The visited sets
    // stop loops, but a long chain of distinct objects has to be stopped here.
    if (depth < pdf_nesting_ceiling(budget_)) return {};
    return std::unexpected(refusal(
        ErrorKind::LimitsExceeded, path_,
        fmt::format("Page {} of this PDF nests its drawings deeper than a conversion follows. Try saving a new copy "
                    "of the PDF from the program that made it.",
                    index_ + 1)));
  }

  // A stream the renderer decodes: refused with a picture's filter, else
  // decoded against the page's share; its bytes when `keep`, none when our
  // decoder cannot read it (the renderer stops there too).
  Result<std::optional<std::vector<std::uint8_t>>> decode(const PdfStream& s, bool keep) {
    QV_TRY(pdf_check_deadline(budget_, path_));
    if (picture_filter(s.dictionary.find("Filter"))) {
      return std::unexpected(refusal(
          ErrorKind::DecodeFailed, path_,
          fmt::format("Page {} of this PDF is damaged: drawing instructions are stored in it as a picture. Try "
                      "saving a new copy of the PDF from the program that made it.",
                      index_ + 1)));
    }
    // The decoder is given what is left of the page's share: with a limit of 256 MiB and 200 MiB
    // used, 56 MiB. The unsigned subtraction needs total_ <= limit_, which holds as long as the
    // decoder keeps to that bound. The callback answers true once the deadline check fails.
    auto decoded = pdf_decode_stream_limited(s, &document_, limit_ - total_, keep,
                                             [this] { return !pdf_check_deadline(budget_, path_); });
    if (!decoded) {
      // Comes first so that a decode stopped by the callback is reported as the deadline's failure
      // and not taken for an unreadable stream.
      QV_TRY(pdf_check_deadline(budget_, path_));
      if (decoded.error().failure != PdfLibraryFailure::DecompressionLimit) return std::nullopt;
      return std::unexpected(refusal(
          ErrorKind::LimitsExceeded, path_,
          fmt::format("Page {} of this PDF holds more drawing data than one conversion may read ({} MiB). Try "
                      "converting a copy of the PDF without that page.",
                      index_ + 1, limit_ >> 20)));
    }
    total_ = pdf_saturating_add(total_, decoded->size);
    return std::move(decoded->bytes);
  }

  // Font data, glyph maps and the like.
  Result<void> stream(const PdfObject& value) {
    // Because of follow, a font file shared by several fonts is decoded and charged once.
    const PdfObject* resolved = follow(value);
    const PdfStream* s = resolved != nullptr ? resolved->get_if<PdfStream>() : nullptr;
    if (s != nullptr) QV_TRY(decode(*s, false));
    return {};
  }

  // Drawing instructions (a content stream, a form, a pattern, a soft mask,
  // an appearance): checked with the resources they draw with, which they
  // inherit from `outer` when they have none; answers how much text they
  // show, the forms they draw counted each time they draw them.
  Result<std::uint64_t> drawing(const PdfObject& value, const PdfDictionary* outer, std::uint64_t depth) {
    QV_TRY(deeper(depth));
    const PdfObjectId* id = value.get_if<PdfObjectId>();
    if (id != nullptr) {
      // A form drawn from many places is decoded once; later visits reuse its count.
      if (const auto known = shown_.find(*id); known != shown_.end()) return known->second;
      // A form that draws itself shows nothing more the second time.
      if (!drawing_now_.insert(*id).second) return 0;
    }
    const PdfObject* resolved = resolve(value);
    const PdfStream* s = resolved != nullptr ? resolved->get_if<PdfStream>() : nullptr;
    std::uint64_t text = 0;
    if (s != nullptr) {
      const auto bytes = QV_TRY(decode(*s, true));
      const PdfObject* own = s->dictionary.find("Resources");
      // resolve, not follow: the dictionary is needed here even if an earlier walk has marked it
      // as seen. `outer` steps in when there is no Resources entry or it leads nowhere.
      const PdfObject* own_resolved = own != nullptr ? resolve(*own) : nullptr;
      const PdfDictionary* resources = own_resolved != nullptr ? dictionary_of(own_resolved) : outer;
      // Passed unresolved so that resource_dictionary can recognise a reference it has walked
      // before.
      if (own != nullptr) QV_TRY(resource_dictionary(*own, depth + 1));
      if (bytes) {
        const ShownText shown = QV_TRY(shown_text(*bytes, budget_, path_));
        text = shown.string_bytes;
        const PdfObject* xobjects = resources != nullptr ? resources->find("XObject") : nullptr;
        const PdfDictionary* named = dictionary_of(xobjects != nullptr ? resolve(*xobjects) : nullptr);
        for (const auto& [name, times] : shown.draws) {
          const PdfObject* form = named != nullptr ? named->find(name) : nullptr;
          // Pictures, and names the resources do not hold, add no text.
          if (form == nullptr || !is_form(*form)) continue;
          const std::uint64_t inner = QV_TRY(drawing(*form, resources, depth + 1));
          // A form that shows 500 bytes and is drawn 3 times adds 1,500. Nesting multiplies: ten
          // nested forms, each drawn 10 times by the one around it, repeat the innermost text
          // 10^10 times, so the arithmetic saturates instead of wrapping to a small count.
          text = pdf_saturating_add(text, pdf_saturating_mul(times, inner));
        }
      }
    }
    if (id != nullptr) {
      // The drawing is complete, so from now on shown_ answers for this id instead of
      // drawing_now_.
      drawing_now_.erase(*id);
      shown_[*id] = text;
    }
    return text;
  }

  bool is_form(const PdfObject& value) {
    // Asking through resolve leaves seen_ untouched.
    const PdfObject* resolved = resolve(value);
    const PdfStream* s = resolved != nullptr ? resolved->get_if<PdfStream>() : nullptr;
    return s != nullptr && name_is(s->dictionary, "Subtype", "Form");
  }

  Result<void> resource_dictionary(const PdfObject& value, std::uint64_t depth) {
    QV_TRY(deeper(depth));
    // A dictionary walked before gives null and ends the walk here, which also stops resources
    // that lead back to themselves.
    const PdfDictionary* resources = dictionary_of(follow(value));
    if (resources == nullptr) return {};
    for (const std::string_view category : {"XObject", "Pattern", "Font", "ExtGState"}) {
      const PdfObject* entry = resources->find(category);
      const PdfDictionary* named = entry != nullptr ? dictionary_of(follow(*entry)) : nullptr;
      if (named == nullptr) continue;
      for (const PdfDictionaryEntry& item : named->entries()) {
        // The helpers get the unresolved item, so a reference keeps the id under which it is
        // remembered. The count drawing returns is dropped here but stays in shown_ for the
        // content that draws the form.
        if (category == "XObject" && is_form(item.value)) QV_TRY(drawing(item.value, resources, depth + 1));
        if (category == "Pattern") QV_TRY(pattern(item.value, resources, depth + 1));
        if (category == "Font") QV_TRY(font(item.value, depth + 1));
        if (category == "ExtGState") QV_TRY(graphics_state(item.value, resources, depth + 1));
      }
    }
    return {};
  }

  Result<void> pattern(const PdfObject& value, const PdfDictionary* outer, std::uint64_t depth) {
    const PdfObject* resolved = resolve(value);
    // A pattern that is not a stream has no instructions to decode. The returned count is dropped,
    // so text in a pattern is not added to the page's.
    if (resolved != nullptr && resolved->get_if<PdfStream>() != nullptr) QV_TRY(drawing(value, outer, depth));
    return {};
  }

  Result<void> graphics_state(const PdfObject& value, const PdfDictionary* outer, std::uint64_t depth) {
    const PdfDictionary* state = dictionary_of(follow(value));
    const PdfObject* mask = state != nullptr ? state->find("SMask") : nullptr;
    // An SMask given as a name leads to no dictionary and is passed over.
    const PdfDictionary* soft = mask != nullptr ? dictionary_of(resolve(*mask)) : nullptr;
    if (const PdfObject* group = soft != nullptr ? soft->find("G") : nullptr) QV_TRY(drawing(*group, outer, depth + 1));
    return {};
  }

  Result<void> font(const PdfObject& value, std::uint64_t depth) {
    QV_TRY(deeper(depth));
    const PdfDictionary* dictionary = dictionary_of(follow(value));
    if (dictionary == nullptr) return {};
    for (const std::string_view key : {"ToUnicode", "Encoding", "CIDToGIDMap"}) {
      // An entry may be a name instead of a stream, as Encoding often is; stream then does
      // nothing.
      if (const PdfObject* entry = dictionary->find(key)) QV_TRY(stream(*entry));
    }
    if (const PdfObject* descriptor = dictionary->find("FontDescriptor")) {
      if (const PdfDictionary* files = dictionary_of(follow(*descriptor))) {
        for (const std::string_view key : {"FontFile", "FontFile2", "FontFile3"}) {
          if (const PdfObject* file = files->find(key)) QV_TRY(stream(*file));
        }
      }
    }
    if (const PdfObject* descendants = dictionary->find("DescendantFonts")) {
      const PdfObject* list = follow(*descendants);
      if (const PdfArray* items = list != nullptr ? list->get_if<PdfArray>() : nullptr) {
        // Descendants are fonts themselves, and the greater depth bounds a chain of them.
        for (const PdfObject& item : *items) QV_TRY(font(item, depth + 1));
      }
    }
    if (name_is(*dictionary, "Subtype", "Type3")) {
      if (const PdfObject* procs = dictionary->find("CharProcs")) {
        if (const PdfDictionary* glyphs = dictionary_of(follow(*procs))) {
          // Glyph procedures go through stream, not drawing: their decoded size is charged, but
          // their strings add no text.
          for (const PdfDictionaryEntry& glyph : glyphs->entries()) QV_TRY(stream(glyph.value));
        }
      }
      if (const PdfObject* resources = dictionary->find("Resources")) {
        QV_TRY(resource_dictionary(*resources, depth + 1));
      }
    }
    return {};
  }

  // The text an annotation's appearances show; a page flattened for reading
  // shows one of them, counted here as all.
  Result<std::uint64_t> annotation(const PdfObject& value) {
    const PdfDictionary* annot = dictionary_of(resolve(value));
    const PdfObject* ap = annot != nullptr ? annot->find("AP") : nullptr;
    const PdfDictionary* appearances = ap != nullptr ? dictionary_of(resolve(*ap)) : nullptr;
    if (appearances == nullptr) return 0;
    std::uint64_t text = 0;
    for (const PdfDictionaryEntry& face : appearances->entries()) {
      const PdfObject* resolved = resolve(face.value);
      if (resolved == nullptr) continue;
      if (resolved->get_if<PdfStream>() != nullptr) {
        // No outer resources are handed down, so an appearance without its own Resources adds no
        // text from forms it names.
        text = pdf_saturating_add(text, QV_TRY(drawing(face.value, nullptr, 1)));
      } else if (const PdfDictionary* states = resolved->get_if<PdfDictionary>()) {
        // A face can hold one appearance per state; states showing 2 and 1 bytes add 3.
        for (const PdfDictionaryEntry& state : states->entries()) {
          text = pdf_saturating_add(text, QV_TRY(drawing(state.value, nullptr, 1)));
        }
      }
    }
    return text;
  }

  const PdfDocument& document_;
  const PdfBudget& budget_;
  const fs::path& path_;
  const std::uint64_t limit_;
  const std::uint64_t text_limit_;
  // References passed to follow so far, on all pages. Drawings are tracked in shown_ instead,
  // because their count is needed at each use.
  PdfIdSet seen_;
  // Finished drawings with the text they show, nested forms included.
  std::map<PdfObjectId, std::uint64_t> shown_;
  // Drawings still open on the current recursion path; meeting one again means a loop.
  std::set<PdfObjectId> drawing_now_;
  std::size_t index_ = 0;
  // Decoded bytes charged to the current page.
  std::uint64_t total_ = 0;
};

}  // namespace

// An allocation limit of 1 GiB gives a page 256 MiB of decoded data.
std::uint64_t pdf_page_stream_limit(const PdfBudget& budget) { return budget.allocation_limit / 4; }

// An allocation limit of 1 GiB gives 1,048,576, which is compared with string bytes and worded as
// 1 million characters in the refusal.
std::uint64_t pdf_page_text_limit(const PdfBudget& budget) { return budget.allocation_limit / 1024; }

Result<void> pdf_check_page_streams(const PdfDocument& document, const std::vector<PdfObjectId>& pages,
                                    const PdfBudget& budget, const fs::path& path) {
  PageStreams check(document, budget, path);
  // Page numbers in the messages come from the position in `pages`, so they match the document
  // only if the list is in document order. An empty list succeeds.
  for (std::size_t i = 0; i < pages.size(); ++i) QV_TRY(check.page(pages[i], i));
  return {};
}

}  // namespace quorvanta::core
