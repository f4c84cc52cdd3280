/*
 * Finds references to outside places by scanning raw text, and cuts them out by byte position so
 * that everything else stays as it was written. Each pass records edits against the unchanged
 * text, and apply_edits builds the result once the scan is over. XML runs through RemoteScan,
 * which passes style text on to the CSS pass, while RTF is walked group by group. Attribute values
 * and CSS are judged by is_remote_reference, relationships by their mode and type, fields by their
 * first word. drop_remote_references picks the pass by format and, inside a package, by entry
 * name.
 */
#include "engines/documents/office_pdf/remote_references.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/xml/xml_reader.h"
#include "engines/documents/office_pdf/fonts/resolve/office_font_resolution.h"

namespace quorvanta::documents::office_pdf {
namespace {

namespace xml = core::xml;

constexpr std::uint64_t kMaxPartBytes = kMaxOfficeXmlBytes;

bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Works byte for byte and so keeps the length: a position found in the lowered copy is the same
// position in the original. drop_remote_in_css searches the one and cuts the other on that basis.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Takes what follows the last colon, so "xlink:href" gives "href" and a plain "href" stays as it
// is. The reader runs with namespaces off, so a prefix is still part of the name here.
std::string_view local_name(std::string_view qualified) {
  const std::size_t colon = qualified.rfind(':');
  return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

// Numeric character references decoded (ASCII only: a scheme is ASCII),
// the five named ones too; anything else kept as written.
std::string decode_references(std::string_view value) {
  // For "&#104;ttp:" the semicolon is found at 5, the name is "#104", the code 104 is 'h', and i
  // jumps to 5, which gives "http:". Without this step a scheme written that way would not be
  // recognised.
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '&') {
      out.push_back(value[i]);
      continue;
    }
    const std::size_t end = value.find(';', i);
    // With no semicolon near enough, the ampersand counts as plain text: only '&' is copied and
    // the loop goes on with the character after it, so nothing is lost.
    if (end == std::string_view::npos || end - i > 12) {
      out.push_back('&');
      continue;
    }
    const std::string_view name = value.substr(i + 1, end - i - 1);
    unsigned long code = 0;
    bool known = true;
    if (name.starts_with("#x") || name.starts_with("#X")) {
      code = std::strtoul(std::string(name.substr(2)).c_str(), nullptr, 16);
    } else if (name.starts_with('#')) {
      code = std::strtoul(std::string(name.substr(1)).c_str(), nullptr, 10);
    } else if (name == "amp") {
      code = '&';
    } else if (name == "lt") {
      code = '<';
    } else if (name == "gt") {
      code = '>';
    } else if (name == "quot") {
      code = '"';
    } else if (name == "apos") {
      code = '\'';
    } else {
      known = false;
    }
    // strtoul answers 0 when it finds no digits, so "&#;" ends up here together with unknown names
    // and codes above ASCII. Because i has not moved, the following rounds copy the rest of the
    // reference as written.
    if (!known || code == 0 || code > 0x7F) {
      out.push_back('&');
      continue;
    }
    out.push_back(static_cast<char>(code));
    i = end;
  }
  return out;
}

// One cut in the source text: `length` bytes from `offset` give way to `replacement`, and an empty
// replacement deletes them. Offsets count in the text as it was before any edit.
struct Edit {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::string replacement;
};

std::string apply_edits(std::string_view text, std::vector<Edit> edits) {
  // The edits may arrive out of order, since the CSS pass collects all url() hits before the
  // @import ones. Sorting lets one forward walk copy the gaps: "abcdef" with the edit {1, 2, "X"}
  // becomes "aXdef".
  std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.offset < b.offset; });
  std::string out;
  out.reserve(text.size());
  std::uint64_t at = 0;
  for (const Edit& edit : edits) {
    if (edit.offset < at) continue;  // overlapping edits: the first one holds
    out.append(text.substr(at, edit.offset - at));
    out.append(edit.replacement);
    at = edit.offset + edit.length;
  }
  // substr throws when its start lies past the end, so the position is held to the text size
  // before the tail is copied.
  out.append(text.substr(std::min<std::uint64_t>(at, text.size())));
  return out;
}

// Field instructions that make a reader fetch a picture, a text or an
// object's data from a named place.
bool fetching_field(std::string_view instruction) {
  std::size_t start = 0;
  while (start < instruction.size() && (instruction[start] == ' ' || instruction[start] == '\t' ||
                                        instruction[start] == '\r' || instruction[start] == '\n')) {
    ++start;
  }
  std::size_t end = start;
  while (end < instruction.size() && ascii_alpha(instruction[end])) ++end;
  // The whole leading word is compared, not a part of it: "LINK" matches in any letter case, while
  // "HYPERLINK", which is only followed on a click, does not. An empty instruction gives an empty
  // word and no match.
  const std::string word = lower(instruction.substr(start, end - start));
  return word == "includepicture" || word == "includetext" || word == "link" || word == "import" ||
         word == "dde" || word == "ddeauto";
}

// Attributes whose value is fetched when the element is read or shown.
bool fetched_attribute(std::string_view local) {
  return local == "href" || local == "src" || local == "poster" || local == "background" ||
         local == "srcset" || local == "data" || local == "longdesc" || local == "dynsrc" || local == "lowsrc";
}

// Elements whose href is a link that is only followed when clicked.
bool link_element(std::string_view local) { return local == "a" || local == "area" || local == "hyperlink"; }

// Walks the parsed XML but changes nothing itself: it leaves its cuts in `edits` for the caller to
// apply. The text passed in must outlive the scan, because only a view of it is held.
class RemoteScan final : public xml::XmlHandler {
 public:
  RemoteScan(std::string_view text, MarkupKind kind) : text_(text), kind_(kind) {}

  std::vector<Edit> edits;
  // Counts references, not edits. A dropped element with its own end tag makes two edits and
  // counts once; a style text with three remote url() calls makes one edit and counts three times.
  std::uint64_t dropped = 0;

  core::Result<void> start_element(const xml::XmlStartElement& e) override {
    const std::string_view local = local_name(e.name.local_name);
    open_.push_back(std::string(local));
    // In a relationships part only the Relationship elements matter, so the attribute checks below
    // are skipped for the whole part.
    if (kind_ == MarkupKind::Relationships) {
      if (local == "Relationship" && external_relationship(e)) drop_element(e);
      return {};
    }
    // The whole element goes here, not just its href, which the loop below would have cut.
    // Returning at once keeps that loop from adding cuts inside the removed tag and counting the
    // reference twice.
    if (local == "item" && has_remote(e, "href")) {  // a package manifest's remote resource
      drop_element(e);
      return {};
    }
    for (const xml::XmlAttribute& attribute : e.attributes) {
      // A declaration such as xmlns:src would be reduced to "src" by local_name, and its value is
      // often a URI, so it would pass for a remote source. Cutting it would leave the prefix
      // undeclared.
      if (attribute.name.local_name.starts_with("xmlns")) continue;  // a namespace declaration
      const std::string_view name = local_name(attribute.name.local_name);
      if (fetched_attribute(name) && !link_element(local) && is_remote_reference(attribute.value)) {
        drop_attribute(attribute);
      } else if (name == "instr" && fetching_field(attribute.value)) {
        // Only the value is emptied; the attribute and its quotes stay, so the element keeps its
        // form.
        edits.push_back({attribute.value_span.offset, attribute.value_span.length, {}});
        ++dropped;
      } else if (name == "style") {
        rewrite_css(attribute.value_span);
      }
    }
    return {};
  }

  core::Result<void> end_element(const xml::XmlEndElement& e) override {
    // Removes the end tag that belongs to a dropped start tag, matched by depth. What stood
    // between the two tags stays in the text, and the markup remains balanced.
    if (drop_depth_ && *drop_depth_ == e.depth) {
      edits.push_back({e.span.offset, e.span.length, {}});
      drop_depth_.reset();
    }
    if (!open_.empty()) open_.pop_back();
    return {};
  }

  core::Result<void> text(const xml::XmlText& t) override {
    if (open_.empty()) return {};
    // The innermost open element decides how text is read: field instructions are emptied, style
    // sheets are rewritten, and other text is left alone. The decoded text is tested, but the cut
    // uses the span in the source.
    if (open_.back() == "instrText" && fetching_field(t.text)) {
      edits.push_back({t.span.offset, t.span.length, {}});
      ++dropped;
    } else if (open_.back() == "style") {
      rewrite_css(t.span);
    }
    return {};
  }

 private:
  bool external_relationship(const xml::XmlStartElement& e) const {
    const xml::XmlAttribute* mode = xml::find_xml_attribute(e, "TargetMode");
    // A relationship without TargetMode points inside the package and stays.
    if (mode == nullptr || core_trim(mode->value) != "External") return false;
    const xml::XmlAttribute* type = xml::find_xml_attribute(e, "Type");
    // The end of the type tells a link from a fetched part: an external relationship ending in
    // "/hyperlink" stays, one ending in "/image" goes. With no Type at all it goes too.
    return type == nullptr || !type->value.ends_with("/hyperlink");
  }

  static std::string_view core_trim(std::string_view value) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    return value;
  }

  bool has_remote(const xml::XmlStartElement& e, std::string_view wanted) const {
    return std::any_of(e.attributes.begin(), e.attributes.end(), [&](const xml::XmlAttribute& a) {
      return local_name(a.name.local_name) == wanted && is_remote_reference(a.value);
    });
  }

  void drop_element(const xml::XmlStartElement& e) {
    edits.push_back({e.span.offset, e.span.length, {}});
    // An element closed by "/>" is gone with this one edit. Otherwise its depth is remembered so
    // that end_element can take out the end tag.
    if (!e.raw.ends_with("/>")) drop_depth_ = e.depth;
    ++dropped;
  }

  // The attribute from the white space before its name to its closing quote.
  void drop_attribute(const xml::XmlAttribute& attribute) {
    // Walks backwards from the value, since the span covers only what is between the quotes. In
    // <img src="//h/p"/> the value starts at 10; the walk passes the quote at 9, the '=' at 8 and
    // the name from 5, and stops at the space at 4. Cutting 4 up to 16 leaves <img/>.
    std::uint64_t start = attribute.value_span.offset;
    if (start == 0) return;
    --start;  // the opening quote
    while (start > 0 && (text_[start - 1] == ' ' || text_[start - 1] == '\t' || text_[start - 1] == '\n' ||
                         text_[start - 1] == '\r')) {
      --start;
    }
    if (start == 0 || text_[start - 1] != '=') return;
    --start;
    while (start > 0 && (text_[start - 1] == ' ' || text_[start - 1] == '\t' || text_[start - 1] == '\n' ||
                         text_[start - 1] == '\r')) {
      --start;
    }
    while (start > 0 && text_[start - 1] != ' ' && text_[start - 1] != '\t' && text_[start - 1] != '\n' &&
           text_[start - 1] != '\r') {
      --start;
    }
    // The white space before the name goes too.
    while (start > 0 && (text_[start - 1] == ' ' || text_[start - 1] == '\t' || text_[start - 1] == '\n' ||
                         text_[start - 1] == '\r')) {
      --start;
    }
    // The added 1 takes in the closing quote, which lies just past the value.
    const std::uint64_t end = attribute.value_span.offset + attribute.value_span.length + 1;
    edits.push_back({start, end - start, {}});
    ++dropped;
  }

  void rewrite_css(const xml::XmlSpan& span) {
    // Positions found by the CSS pass count from the start of this piece, not of the whole part.
    // The cleaned piece therefore goes in as one edit over the full span.
    const std::string_view css = text_.substr(span.offset, span.length);
    LocalCopy copy = drop_remote_in_css(css);
    if (copy.dropped == 0) return;
    edits.push_back({span.offset, span.length, std::move(copy.bytes)});
    dropped += copy.dropped;
  }

  std::string_view text_;
  MarkupKind kind_;
  // Local names of the open elements, innermost last; text() uses the last one to know where it
  // is.
  std::vector<std::string> open_;
  // Set by drop_element for an element whose end tag is still to come, and cleared when
  // end_element has cut that tag.
  std::optional<std::uint32_t> drop_depth_;
};

// The end of the RTF group that opens at `open` (a '{'), or npos.
std::size_t rtf_group_end(std::string_view rtf, std::size_t open) {
  // Counts braces and steps over whatever follows a backslash, so an escaped brace does not count.
  // In {a\}b{c}} the brace at 3 is skipped, the one at 7 brings the depth back to 1, and 8 is the
  // answer.
  std::size_t depth = 0;
  for (std::size_t i = open; i < rtf.size(); ++i) {
    const char c = rtf[i];
    if (c == '\\') {
      ++i;  // an escaped brace or backslash, or the first letter of a word
      continue;
    }
    if (c == '{') ++depth;
    if (c == '}' && --depth == 0) return i;
  }
  return std::string_view::npos;
}

// The plain text of an RTF group's instruction: control words, groups'
// braces and escapes left out.
std::string rtf_plain_text(std::string_view group) {
  std::string out;
  for (std::size_t i = 0; i < group.size(); ++i) {
    const char c = group[i];
    if (c == '{' || c == '}') continue;
    if (c == '\\') {
      // A backslash before a non-letter is a control symbol of two characters. An escaped brace or
      // backslash gives its character as text; for others, such as \*, both characters are left
      // out.
      if (i + 1 < group.size() && !ascii_alpha(group[i + 1])) {
        ++i;
        if (group[i] == '\\' || group[i] == '{' || group[i] == '}') out.push_back(group[i]);
        continue;
      }
      ++i;
      while (i < group.size() && (ascii_alpha(group[i]) || group[i] == '-' || std::isdigit(static_cast<unsigned char>(group[i])))) ++i;
      // One space after a control word belongs to the word and is swallowed. With anything else i
      // steps back, so that the loop's own increment lands on that character and it is read as
      // usual.
      if (i < group.size() && group[i] != ' ') --i;
      continue;
    }
    if (c != '\r' && c != '\n') out.push_back(c);
  }
  return out;
}

}  // namespace

bool is_remote_reference(std::string_view raw) {
  const std::string value = decode_references(raw);
  std::string_view v = value;
  while (!v.empty() && static_cast<unsigned char>(v.front()) <= 0x20) v.remove_prefix(1);
  // A network path may be written with either slash, because URL parsers commonly read a backslash
  // as a slash. All four pairs count as remote.
  if (v.starts_with("//") || v.starts_with("\\\\") || v.starts_with("/\\") || v.starts_with("\\/")) return true;
  if (v.empty() || !ascii_alpha(v.front())) return false;
  std::size_t i = 1;
  while (i < v.size()) {
    const char c = v[i];
    // Tabs and line breaks are dropped by URL parsers wherever they stand.
    if (ascii_alpha(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.' ||
        c == '\t' || c == '\n' || c == '\r') {
      ++i;
      continue;
    }
    break;
  }
  // What follows the leading run decides: "media/a.png" stops at the slash and is local, while
  // "C:\a.png" stops at the colon and counts as remote, with "c" for its scheme.
  if (i >= v.size() || v[i] != ':') return false;
  // The scheme is put together again without tabs and line breaks, so that "da", a line break and
  // "ta:" still compares equal to "data" and stays.
  std::string scheme;
  for (char c : v.substr(0, i)) {
    if (c != '\t' && c != '\n' && c != '\r') scheme.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return scheme != "data";
}

LocalCopy drop_remote_in_xml(std::string_view text, MarkupKind kind) {
  xml::XmlReaderOptions options;
  options.namespaces = false;
  options.doctype = xml::XmlDoctype::InternalEntities;
  // drop_attribute and the edits on attribute values work from these spans.
  options.attribute_spans = true;
  options.limits.input_bytes = kMaxPartBytes;
  RemoteScan scan(text, kind);
  // A parse that fails part of the way has already recorded edits; they are thrown away and the
  // part is returned whole with a count of 0.
  if (!xml::read_xml(text, options, scan) || scan.edits.empty()) return LocalCopy{std::string(text), 0};
  return LocalCopy{apply_edits(text, std::move(scan.edits)), scan.dropped};
}

LocalCopy drop_remote_in_css(std::string_view css) {
  std::vector<Edit> edits;
  std::uint64_t dropped = 0;
  const std::string low = lower(css);
  // url( ... ) with a remote reference: the whole function becomes "none".
  for (std::size_t at = low.find("url("); at != std::string::npos; at = low.find("url(", at + 4)) {
    // If no closing parenthesis follows this url(, none can follow a later one either, so the
    // search ends.
    const std::size_t close = low.find(')', at + 4);
    if (close == std::string::npos) break;
    std::string_view inner = css.substr(at + 4, close - at - 4);
    while (!inner.empty() && (inner.front() == ' ' || inner.front() == '"' || inner.front() == '\'')) inner.remove_prefix(1);
    if (is_remote_reference(inner)) {
      // In a{b:url(//h/p)} the match starts at 4 and closes at 13, so 10 bytes are replaced and
      // a{b:none} remains.
      edits.push_back({at, close + 1 - at, "none"});
      ++dropped;
    }
  }
  // @import "remote": the string emptied (an @import url(...) is one of the above).
  for (std::size_t at = low.find("@import"); at != std::string::npos; at = low.find("@import", at + 7)) {
    std::size_t quote = at + 7;
    while (quote < css.size() && (css[quote] == ' ' || css[quote] == '\t')) ++quote;
    // Anything but a quote here, as in @import url(...), is left to the loop above.
    if (quote >= css.size() || (css[quote] != '"' && css[quote] != '\'')) continue;
    const std::size_t close = css.find(css[quote], quote + 1);
    if (close == std::string_view::npos) break;
    if (is_remote_reference(css.substr(quote + 1, close - quote - 1))) {
      // The quotes stay in place, so the rule is left as @import with an empty string.
      edits.push_back({quote + 1, close - quote - 1, {}});
      ++dropped;
    }
  }
  if (edits.empty()) return LocalCopy{std::string(css), 0};
  return LocalCopy{apply_edits(css, std::move(edits)), dropped};
}

LocalCopy drop_remote_in_rtf(std::string_view rtf) {
  std::vector<Edit> edits;
  std::uint64_t dropped = 0;
  // {\*\fldinst ...} of a fetching field: the instruction emptied, the
  // field's last result kept. {\*\objdata ...}: a linked or embedded
  // object's data dropped, its \result picture kept.
  for (std::size_t at = rtf.find('{'); at != std::string_view::npos; at = rtf.find('{', at + 1)) {
    std::size_t word = at + 1;
    while (word < rtf.size() && (rtf[word] == ' ' || rtf[word] == '\r' || rtf[word] == '\n')) ++word;
    const std::string_view rest = rtf.substr(word);
    const bool instruction = rest.starts_with("\\*\\fldinst");
    const bool object_data = rest.starts_with("\\*\\objdata");
    // Other groups are not skipped as a whole: the search goes on at the next brace, which is how
    // an instruction nested inside a field group is reached.
    if (!instruction && !object_data) continue;
    const std::size_t end = rtf_group_end(rtf, at);
    if (end == std::string_view::npos) break;
    // Both prefixes are 10 characters long, so word + 10 is where the group's content begins.
    // Object data goes whatever it holds; an instruction goes only when its plain text starts with
    // a fetching word.
    if (object_data || fetching_field(rtf_plain_text(rtf.substr(word + 10, end - word - 10)))) {
      const std::size_t keep = word + 10;  // "{\*\fldinst" or "{\*\objdata" stays, the group is emptied
      edits.push_back({keep, end - keep, {}});
      ++dropped;
    }
    // Going on from the closing brace keeps groups inside this one from being looked at again, so
    // no two edits overlap.
    at = end;
  }
  if (edits.empty()) return LocalCopy{std::string(rtf), 0};
  return LocalCopy{apply_edits(rtf, std::move(edits)), dropped};
}

OfficeResult<std::uint64_t> drop_remote_references(std::string& bytes, std::string_view input_format,
                                                   const DocHelperRequest& request) {
  const std::string format = lower(input_format);
  const auto replace = [&](LocalCopy copy) -> std::uint64_t {
    // The passes return a copy even when nothing was found; the caller's bytes are only replaced
    // when the count is above zero.
    if (copy.dropped > 0) bytes = std::move(copy.bytes);
    return copy.dropped;
  };
  if (format == "rtf") return replace(drop_remote_in_rtf(bytes));
  const bool package = format == "docx" || format == "xlsx" || format == "pptx" || format == "odt" ||
                       format == "ods" || format == "odp" || format == "epub";
  if (!package) return 0;
  // A package this reader cannot take apart is left for the converter to
  // refuse in its own words; the converter runs without network access
  // whatever it holds.
  auto opened = office_fonts::OfficePackage::open(bytes, request);
  if (!opened) return 0;
  const office_fonts::OfficePackage& zip = *opened;
  office_fonts::RewrittenEntries rewritten;
  std::uint64_t dropped = 0;
  // Declared outside the loop, so the same budget variable goes into the read of each part.
  std::uint64_t budget = kMaxOfficeExpandedBytes;
  for (std::size_t i = 0; i < zip.entry_count(); ++i) {
    const std::string low = lower(zip.entry(i).raw_name);
    const bool rels = low.ends_with(".rels");
    const bool css = low.ends_with(".css");
    const bool markup = low.ends_with(".xml") || low.ends_with(".xhtml") || low.ends_with(".html") ||
                        low.ends_with(".htm") || low.ends_with(".opf") || low.ends_with(".svg") ||
                        low.ends_with(".vml") || low.ends_with(".ncx");
    if (!rels && !css && !markup) continue;
    auto part = office_fonts::read_office_font_part(zip, i, budget, request);
    // One part that cannot be read gives up the whole pass: the parts rewritten so far are dropped
    // and the package stays as it came.
    if (!part) return 0;
    LocalCopy copy = css ? drop_remote_in_css(*part)
                         : drop_remote_in_xml(*part, rels ? MarkupKind::Relationships : MarkupKind::Markup);
    if (copy.dropped == 0) continue;
    dropped += copy.dropped;
    // Keyed by entry index and filled with changed parts only.
    rewritten.emplace(i, std::move(copy.bytes));
  }
  if (dropped == 0) return 0;
  auto written = office_fonts::write_office_package(zip, rewritten, {}, request);
  if (!written) return 0;
  // The caller's bytes are assigned only once the new package is complete, so a failed write
  // leaves the source in place and the count at 0.
  bytes = std::move(*written);
  return dropped;
}

std::string remote_references_note(std::uint64_t dropped) {
  if (dropped == 1) return "1 remote reference was dropped; what it linked to is not in the result.";
  return fmt::format("{} remote references were dropped; what they linked to is not in the result.", dropped);
}

}  // namespace quorvanta::documents::office_pdf
