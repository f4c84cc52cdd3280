#include "engines/documents/pages/reader/pages_markdown.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

#include "core/error/result.h"
#include "core/error/utf8.h"
#include "core/textconv/markdown_marks.h"
#include "engines/documents/pages/reader/pages_inline_markdown.h"
#include "engines/documents/pages/reader/pages_package_intake.h"
#include "engines/documents/pages/reader/pages_table_markdown.h"
#include "pages-codec/drawable/drawables.h"
#include "pages-codec/iwa/pb_fields.h"
#include "pages-codec/table/read_tables.h"
#include "pages-codec/text/pages_outline.h"
#include "pages-codec/text/text_storage.h"
#include "platform/files/io_result.h"
#include "platform/files/unique_fd.h"
#include "platform/files/write_all.h"

namespace quorvanta::engines::documents {

namespace {

using core::dochelper::doc_helper_failure;
using pages_codec::IworkTable;

constexpr std::uint32_t kTableDrawableKind9 = 9;  // objects of archive type 2014
constexpr std::uint32_t kNoPage = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kMaxListLevel = 63;
constexpr std::uint64_t kMaxIndentLevel = 31;
constexpr std::string_view kBullet = "\xE2\x80\xA2 ";  // U+2022 and a space

std::unexpected<Failure> decode(const DocHelperRequest& request,
                                const pages_codec::IworkError& error) {
  return std::unexpected(
      doc_helper_failure(request, "decode", pages_codec::iwork_error_message(error)));
}

std::unexpected<Failure> markdown_limit(const DocHelperRequest& request) {
  return std::unexpected(doc_helper_failure(request, "resourceLimit", kPagesMarkdownLimit));
}

bool is_paragraph_end(char32_t c) {
  return c == 0x04 || c == 0x05 || c == 0x0A || c == 0x0C || c == 0x0D;
}

std::string_view trim_start(std::string_view text) {
  const std::string_view trimmed = core::trim_unicode_white_space(text);
  return trimmed.empty() ? std::string_view()
                         : text.substr(static_cast<std::size_t>(trimmed.data() - text.data()));
}

std::string_view trim_end(std::string_view text) {
  const std::string_view trimmed = core::trim_unicode_white_space(text);
  return trimmed.empty() ? std::string_view()
                         : text.substr(0, static_cast<std::size_t>(trimmed.data() - text.data()) +
                                              trimmed.size());
}

std::string indent(std::uint64_t levels) {
  std::string out;
  for (std::uint64_t i = 0; i < std::min(levels, kMaxIndentLevel); ++i) out += "    ";
  return out;
}

std::uint64_t leading_tabs(std::string_view text) {
  const std::size_t first = text.find_first_not_of('\t');
  return first == std::string_view::npos ? text.size() : first;
}

// The values of a repeated varint field, packed or not.
std::vector<std::uint64_t> repeated_varints(const pages_codec::PbFields& fields,
                                            std::uint32_t number) {
  std::vector<std::uint64_t> values;
  for (const pages_codec::PbField& field : fields) {
    if (field.number != number) continue;
    if (const auto value = pages_codec::pb_varint(field.value)) {
      values.push_back(*value);
    } else if (const std::string* bytes = pages_codec::pb_bytes(field.value)) {
      pages_codec::PbCursor cursor{*bytes, 0};
      while (!cursor.at_end()) {
        const auto value = pages_codec::iwa_read_varint(cursor);
        if (!value) break;
        values.push_back(*value);
      }
    }
  }
  return values;
}

// The parent a style's header (field 1) names in its field 3.
std::optional<std::uint64_t> style_parent(const pages_codec::PbFields& fields) {
  const auto header = pages_codec::iwa_first_message(fields, 1);
  if (!header) return std::nullopt;
  const auto parent = pages_codec::iwa_first_message(*header, 3);
  if (!parent) return std::nullopt;
  return pages_codec::iwa_first_varint(*parent, 1);
}

// Creates `path` exclusively and writes the whole text; a file left half
// written is removed.
std::expected<void, Failure> write_output(const DocHelperRequest& request, std::string_view text) {
  auto name = platform::kernel_text(request.output_path);
  if (!name) return std::unexpected(doc_helper_failure(request, "io", name.error().message()));
  const platform::UniqueFd fd(
      ::open(name->c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
  if (!fd) return std::unexpected(core::dochelper::doc_helper_errno_failure(request, "io", errno));
  if (auto written = platform::write_all(fd.get(), text); !written) {
    ::unlink(name->c_str());
    return std::unexpected(doc_helper_failure(request, "io", written.error().message()));
  }
  return {};
}

// How one level of a list style labels its paragraphs: the label type
// (0 none, 1 picture, 2 bullet, 3 number) and the number format.
struct ListLevelLook {
  std::uint64_t label = 0;
  std::uint64_t format = 0;
};

// The label kind a number format gives (its third: 0 digits, 1 and 2 upper
// and lower roman numerals, 3 and 4 upper and lower letters).
core::ListLabelKind label_kind(std::uint64_t format) {
  switch (format / 3) {
    case 1: return core::ListLabelKind::UpperRoman;
    case 2: return core::ListLabelKind::LowerRoman;
    case 3: return core::ListLabelKind::UpperAlpha;
    case 4: return core::ListLabelKind::LowerAlpha;
    default: return core::ListLabelKind::Decimal;
  }
}

// A Markdown list open at one nesting level: bullets, or numbers of one
// kind with the number the next item must have to go on in it.
struct OpenList {
  bool ordered = false;
  core::ListLabelKind kind = core::ListLabelKind::Decimal;
  std::uint64_t next = 0;
  bool stands_in = false;  // a level below which a deeper item began
};

// One storage whose paragraphs are written: its text source, and where in
// it notes are anchored (position -> note).
struct StorageView {
  std::uint64_t id = 0;
  PagesInlineSource* source = nullptr;
};

// A footnote or endnote: the storage of its text, and its number once its
// reference is written.
struct NoteEntry {
  std::optional<std::uint64_t> storage;
  std::uint64_t number = 0;
};

// What the body pass needs besides the document.
struct BodyWriter {
  BodyWriter(const DocHelperRequest& request_, std::vector<std::string>& warnings_,
             pages_codec::IworkDocument& document_, const PagesStyleIndex& styles_,
             const std::vector<pages_codec::IworkSmartFieldRun>& fields_)
      : request(request_), warnings(warnings_), document(document_), styles(styles_), fields(fields_) {}

  const DocHelperRequest& request;
  std::vector<std::string>& warnings;
  pages_codec::IworkDocument& document;
  const PagesStyleIndex& styles;
  const std::vector<pages_codec::IworkSmartFieldRun>& fields;
  std::string out;
  std::map<std::uint64_t, const IworkTable*> inline_tables;
  std::map<std::uint32_t, std::vector<const IworkTable*>> page_tables;
  // Text boxes and captions by the body position they are anchored at; the
  // others, after the body.
  std::map<std::uint64_t, std::vector<std::uint64_t>> anchored_boxes;
  std::vector<std::uint64_t> other_boxes;
  // Notes by (storage, position) of their reference.
  std::map<std::pair<std::uint64_t, std::uint64_t>, NoteEntry> notes;
  std::vector<const NoteEntry*> numbered_notes;
  // Each list style's count per level.
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint64_t> counters;
  std::unordered_map<std::uint64_t, std::vector<ListLevelLook>> list_looks;
  std::vector<OpenList> open_lists;
  bool after_list_line = false;
  std::uint32_t page = 0;

  std::expected<void, Failure> append_table(const IworkTable& table) {
    end_lists();
    out += QV_TRY(pages_table_markdown(table, request, warnings));
    return {};
  }

  // A list ends where the document's list ends: a blank line before what
  // follows, so that it is not read as part of the last item.
  void end_lists() {
    if (after_list_line) out += '\n';
    after_list_line = false;
    open_lists.clear();
  }

  // The levels of a list style, each field taken from the style or the
  // nearest ancestor that has it.
  const std::vector<ListLevelLook>& looks_of(std::uint64_t list_style) {
    const auto found = list_looks.find(list_style);
    if (found != list_looks.end()) return found->second;
    std::optional<std::vector<std::uint64_t>> labels;
    std::optional<std::vector<std::uint64_t>> formats;
    std::optional<std::uint64_t> at = list_style;
    for (std::size_t i = 0; at && i < kPagesStyleChainLength && (!labels || !formats); ++i) {
      auto fields = pages_codec::iwork_lookup_object(document, *at);
      if (!fields) break;
      auto own_labels = repeated_varints(*fields, 11);
      auto own_formats = repeated_varints(*fields, 15);
      if (!labels && !own_labels.empty()) labels = std::move(own_labels);
      if (!formats && !own_formats.empty()) formats = std::move(own_formats);
      at = style_parent(*fields);
    }
    std::vector<ListLevelLook> looks;
    if (labels) {
      for (std::size_t level = 0; level < labels->size(); ++level) {
        ListLevelLook look{(*labels)[level], 0};
        if (formats && level < formats->size()) look.format = (*formats)[level];
        looks.push_back(look);
      }
    }
    return list_looks.emplace(list_style, std::move(looks)).first->second;
  }

  // The Markdown of [start, end) of `view` with the references of the notes
  // anchored there.
  std::string storage_markdown(const StorageView& view, std::uint64_t start, std::uint64_t end) {
    std::string text;
    std::uint64_t pos = start;
    for (auto it = notes.lower_bound({view.id, start}); it != notes.end() && it->first.first == view.id &&
                                                          it->first.second < end;
         ++it) {
      const std::uint64_t at = it->first.second;
      text += view.source->markdown(pos, at);
      NoteEntry& note = it->second;
      if (note.number == 0) {
        numbered_notes.push_back(&note);
        note.number = numbered_notes.size();
      }
      text += "[^" + std::to_string(note.number) + "]";
      // The note's mark is an object character, which the text leaves out.
      pos = at;
    }
    text += view.source->markdown(pos, end);
    return text;
  }

  // A list paragraph's line starts where its list does: a list of another
  // kind, or one whose numbers do not go on from the open one, is a new
  // Markdown list, marked for the writers that keep its labels.
  // Answers the level the line is written at: one below the deepest list
  // open at most, since a deeper indent would read as code.
  std::uint64_t begin_list_line(std::uint64_t level, bool ordered, core::ListLabelKind kind, std::uint64_t number) {
    const std::size_t at = static_cast<std::size_t>(std::min({level, kMaxIndentLevel, std::uint64_t{open_lists.size()}}));
    const bool goes_on = at < open_lists.size() && open_lists[at].ordered == ordered &&
                         (!ordered || (open_lists[at].kind == kind && open_lists[at].next == number));
    if (!goes_on) {
      // Numbers right after numbers would read as one list without a mark
      // between them; after bullets, the change of marker starts a list.
      const bool replaces = at < open_lists.size() && !open_lists[at].stands_in && open_lists[at].ordered;
      open_lists.resize(at, OpenList{false, core::ListLabelKind::Decimal, 0, true});
      if (ordered && (kind != core::ListLabelKind::Decimal || replaces)) {
        out += indent(at) + core::list_label_mark(kind) + '\n';
      }
      open_lists.push_back({ordered, kind, 0});
    }
    open_lists.resize(at + 1);
    open_lists[at].next = number + 1;
    after_list_line = true;
    return at;
  }

  // A paragraph that holds inline tables: the text around them and the tables.
  std::expected<void, Failure> write_with_tables(const StorageView& view, std::uint64_t start, std::uint64_t end,
                                                 std::uint64_t text_end) {
    end_lists();
    std::uint64_t pos = start;
    std::uint64_t last_after = start;
    for (auto it = inline_tables.lower_bound(start); it != inline_tables.end() && it->first < end;
         ++it) {
      const std::string before = storage_markdown(view, pos, it->first);
      if (!core::trim_unicode_white_space(before).empty()) {
        out += before;
        out += "\n\n";
      }
      QV_TRY(append_table(*it->second));
      last_after = it->first + 1;
      pos = std::min(last_after, text_end);
    }
    if (last_after < text_end) {
      out += storage_markdown(view, pos, text_end);
      out += "\n\n";
    }
    if (out.size() > request.output_bytes) return markdown_limit(request);
    return {};
  }

  std::expected<void, Failure> write_paragraph(const StorageView& view,
                                               const pages_codec::IworkParagraph& paragraph, bool body) {
    PagesInlineSource& source = *view.source;
    const std::uint64_t start = paragraph.start;
    const std::uint64_t end = paragraph.end;
    const auto slice = utf16_range_slice(source.positions(), start, end);
    const std::string_view raw =
        slice ? source.positions().text().substr(slice->first, slice->second - slice->first)
              : std::string_view();
    std::uint64_t text_end = end;
    while (text_end > start) {
      const auto c = source.positions().character_at(text_end - 1);
      if (!c || !is_paragraph_end(*c)) break;
      --text_end;
    }
    // Text boxes and captions anchored in the paragraph come before it.
    if (body) {
      for (auto it = anchored_boxes.lower_bound(start); it != anchored_boxes.end() && it->first < end; ++it) {
        for (const std::uint64_t box : it->second) QV_TRY(write_box(box));
      }
    }
    if (body) {
      const auto table = inline_tables.lower_bound(start);
      if (table != inline_tables.end() && table->first < end) return write_with_tables(view, start, end, text_end);
    }

    const std::string md = storage_markdown(view, start, text_end);
    const pages_codec::IworkTextStyle* style = source.paragraph_style_at(start);
    const std::string_view name =
        style && style->name ? std::string_view(*style->name) : std::string_view();
    const auto heading = pages_heading_level(name);

    std::optional<std::string> marker;
    bool ordered = false;
    core::ListLabelKind kind = core::ListLabelKind::Decimal;
    std::uint64_t number = 0;
    if (paragraph.list_style) {
      const std::vector<ListLevelLook>& looks = looks_of(*paragraph.list_style);
      const std::uint64_t position = std::min(paragraph.level, kMaxListLevel);
      if (position < looks.size()) {
        const ListLevelLook& look = looks[position];
        if (look.label == 3) {
          // A list counts on from its own last item at that level, unless
          // the document starts it again; deeper levels start anew.
          const auto key = std::pair{*paragraph.list_style, paragraph.level};
          std::uint64_t& counter = counters[key];
          counter = paragraph.list_start > 0 ? paragraph.list_start : counter + 1;
          number = counter;
          counters.erase(counters.upper_bound(key), counters.lower_bound({*paragraph.list_style + 1, 0}));
          ordered = true;
          kind = label_kind(look.format);
          marker = std::to_string(number) + ". ";
        } else if (look.label == 2 || look.label == 1) {
          marker = "- ";
        }
      }
    }

    // A heading cannot be a list item in Markdown: its label is its text.
    std::string heading_label;
    if (heading && marker) {
      if (ordered) heading_label = core::list_item_label(kind, number) + ". ";
      marker.reset();
      ordered = false;
    }

    const bool bulleted_style = name.starts_with("Bulleted list ");
    const bool numbered_style = name.starts_with("Numbered list ");
    if (!core::trim_unicode_white_space(md).empty()) {
      const std::string_view raw_body = trim_start(raw);
      const std::string_view md_body = trim_start(md);
      const std::size_t period = raw_body.find(". ");
      const std::string_view digits =
          period == std::string_view::npos ? std::string_view() : raw_body.substr(0, period);
      const bool all_digits =
          !digits.empty() && digits.size() <= 18 &&
          std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
      const bool bulleted_literal = !marker && !heading && bulleted_style && raw_body.size() >= 4 && raw_body.starts_with(kBullet);
      const bool numbered_literal = !marker && !bulleted_literal && all_digits && numbered_style;
      std::uint64_t written_level = 0;
      if (marker) {
        written_level = begin_list_line(paragraph.level, ordered, kind, number);
      } else if (bulleted_literal) {
        written_level = begin_list_line(leading_tabs(raw), false, kind, 0);
      } else if (numbered_literal) {
        written_level = begin_list_line(leading_tabs(raw), true, kind, std::stoull(std::string(digits)));
      } else {
        end_lists();
      }
      if (heading) out += std::string(*heading, '#') + ' ' + heading_label;
      if (marker) out += indent(written_level) + *marker;
      if (bulleted_literal) {
        out += indent(written_level) + "- ";
        out += md_body.starts_with(kBullet) ? md_body.substr(kBullet.size()) : md_body;
      } else if (numbered_literal) {
        out += indent(written_level);
        out += digits;
        out += ". ";
        const std::string escaped_prefix = std::string(digits) + "\\. ";
        if (md_body.starts_with(escaped_prefix)) {
          out += md_body.substr(escaped_prefix.size());
        } else {
          // Escaped like every other run text: the document's own "*", "[…]"
          // and markup never reach the Markdown as syntax.
          out += pages_escape_markdown(trim_end(raw_body.substr(period + 2)));
        }
      } else if (heading || marker) {
        out += md;
      } else {
        // A paragraph's indent (tabs before its first line) is layout; in
        // Markdown it would make the paragraph code.
        out += md_body;
      }
      out += '\n';
      if (!after_list_line) out += '\n';
    }

    if (body && !raw.empty() && raw.back() == '\x0C') {
      if (const auto tables = page_tables.find(page); tables != page_tables.end()) {
        for (const IworkTable* t : tables->second) QV_TRY(append_table(*t));
        page_tables.erase(tables);
      }
      if (page != kNoPage) ++page;
    }
    if (out.size() > request.output_bytes) return markdown_limit(request);
    return {};
  }

  // The paragraphs of storage `storage` (a text box, a caption), each a
  // paragraph of its own.
  std::expected<void, Failure> write_box(std::uint64_t storage) {
    auto text = pages_codec::iwork_text_storage_text(document, storage);
    if (!text) return decode(request, text.error());
    auto paragraphs = pages_codec::iwork_list_paragraphs(document, storage);
    if (!paragraphs) return decode(request, paragraphs.error());
    PagesInlineSource source = QV_TRY(PagesInlineSource::open(document, styles, storage, *text, fields, request));
    const StorageView view{storage, &source};
    end_lists();
    for (const pages_codec::IworkParagraph& paragraph : *paragraphs) QV_TRY(write_paragraph(view, paragraph, false));
    end_lists();
    return {};
  }

  // The text of a note's storage as the body of its definition: its
  // paragraphs, the later ones indented into the note.
  std::expected<std::string, Failure> note_text(std::uint64_t storage) {
    auto text = pages_codec::iwork_text_storage_text(document, storage);
    if (!text) return decode(request, text.error());
    auto paragraphs = pages_codec::iwork_list_paragraphs(document, storage);
    if (!paragraphs) return decode(request, paragraphs.error());
    PagesInlineSource source = QV_TRY(PagesInlineSource::open(document, styles, storage, *text, fields, request));
    std::string body;
    for (const pages_codec::IworkParagraph& paragraph : *paragraphs) {
      std::uint64_t text_end = paragraph.end;
      while (text_end > paragraph.start) {
        const auto c = source.positions().character_at(text_end - 1);
        if (!c || !is_paragraph_end(*c)) break;
        --text_end;
      }
      const std::string md(core::trim_unicode_white_space(source.markdown(paragraph.start, text_end)));
      if (md.empty()) continue;
      if (!body.empty()) body += "\n\n    ";
      body += md;
    }
    return body;
  }

  // The definitions of the notes whose references were written, in their
  // order; a note referred to from nowhere that was written is kept as a
  // paragraph of its own.
  std::expected<void, Failure> write_notes() {
    end_lists();
    for (auto& [anchor, note] : notes) {
      if (note.number != 0 || !note.storage) continue;
      const std::string text = QV_TRY(note_text(*note.storage));
      if (!text.empty()) out += text + "\n\n";
    }
    for (const NoteEntry* note : numbered_notes) {
      const std::string text = note->storage ? QV_TRY(note_text(*note->storage)) : std::string();
      out += "[^" + std::to_string(note->number) + "]: " + text + "\n\n";
    }
    if (out.size() > request.output_bytes) return markdown_limit(request);
    return {};
  }
};

// The page headers and footers the document's sections show, each once, in
// the order the outline names them.
std::vector<core::PageMarginText> page_margins(const pages_codec::PagesOutline& outline) {
  std::vector<core::PageMarginText> margins;
  for (const pages_codec::PagesHeaderFooter& block : outline.headers_footers) {
    // The object characters of page numbers and the like are left out, and
    // the words kept on one line.
    std::string text;
    for (const char c : block.text) {
      const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
      if (!space) {
        text += c;
        if (text.ends_with("\xEF\xBF\xBC")) text.resize(text.size() - 3);
      } else if (!text.empty() && !text.ends_with(' ')) {
        text += ' ';
      }
    }
    while (text.ends_with(' ')) text.pop_back();
    const std::string trimmed(core::trim_unicode_white_space(text));
    if (trimmed.empty()) continue;
    const core::PageMarginText margin{block.from_field2, trimmed};
    const bool seen = std::any_of(margins.begin(), margins.end(), [&](const core::PageMarginText& known) {
      return known.footer == margin.footer && known.text == margin.text;
    });
    if (!seen) margins.push_back(margin);
  }
  return margins;
}

}  // namespace

std::optional<unsigned> pages_heading_level(std::string_view style_name) {
  std::string name(style_name);
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // Pages names its top heading style "Heading", the others "Heading 2" on.
  if (name == "title" || name == "heading") return 1;
  if (!name.starts_with("heading ")) return std::nullopt;
  std::string_view rest = std::string_view(name).substr(8);
  if (rest.starts_with('+')) rest.remove_prefix(1);
  if (rest.empty() || rest.size() > 9) return std::nullopt;
  unsigned level = 0;
  for (const char c : rest) {
    if (c < '0' || c > '9') return std::nullopt;
    level = level * 10 + static_cast<unsigned>(c - '0');
  }
  if (level < 1 || level > 6) return std::nullopt;
  return level;
}

std::expected<Omissions, Failure> read_pages_markdown(const DocHelperRequest& request,
                                                      std::vector<std::string>& warnings) {
  PagesIntake intake = QV_TRY(take_in_pages_package(request));
  pages_codec::IworkDocument& document = intake.document;

  const std::vector<pages_codec::DrawableRecord> drawables =
      pages_codec::iwork_list_drawables(document);
  std::vector<IworkTable> tables = pages_codec::iwork_read_tables(document);
  for (IworkTable& table : tables) pages_codec::iwork_fill_rich_text_cells(document, table);
  std::set<std::uint64_t> table_ids;
  for (const IworkTable& table : tables) table_ids.insert(table.identifier);
  const std::vector<pages_codec::IworkSmartFieldRun> fields =
      pages_codec::iwork_list_link_runs(document);

  if (!intake.body_storage) {
    return std::unexpected(
        doc_helper_failure(request, "decode", "Pages document has no body storage"));
  }
  const std::uint64_t body = *intake.body_storage;

  // Text boxes and captions: shapes that show a storage with words in it.
  // Their words are written; what else they draw is a picture left out.
  std::set<std::uint64_t> written_shapes;
  std::vector<std::pair<const pages_codec::DrawableRecord*, std::uint64_t>> boxes;
  for (const auto& drawable : drawables) {
    if (table_ids.contains(drawable.id) || !drawable.storage_ref || *drawable.storage_ref == body ||
        drawable.placement.tag == pages_codec::PlacementTag::SectionTemplate ||
        drawable.placement.tag == pages_codec::PlacementTag::PartOf) {
      continue;
    }
    const auto words = pages_codec::iwork_text_storage_text(document, *drawable.storage_ref);
    if (!words) continue;
    std::string visible = *words;
    for (std::size_t at = visible.find("\xEF\xBF\xBC"); at != std::string::npos; at = visible.find("\xEF\xBF\xBC"))
      visible.erase(at, 3);
    if (core::trim_unicode_white_space(visible).empty()) continue;
    written_shapes.insert(drawable.id);
    boxes.emplace_back(&drawable, *drawable.storage_ref);
  }

  Omissions omissions;
  for (const auto& drawable : drawables) {
    if (!table_ids.contains(drawable.id) && drawable.kind != kTableDrawableKind9 &&
        drawable.placement.tag != pages_codec::PlacementTag::PartOf && !written_shapes.contains(drawable.id)) {
      ++omissions.images;
    }
  }
  for (const auto& field : fields) {
    if (field.type == kPagesHyperlinkFieldType &&
        (!field.target || !is_linkable_url(*field.target))) {
      ++omissions.links;
    }
  }

  auto text = pages_codec::iwork_text_storage_text(document, body);
  if (!text) return decode(request, text.error());
  auto paragraphs = pages_codec::iwork_list_paragraphs(document, body);
  if (!paragraphs) return decode(request, paragraphs.error());

  const PagesStyleIndex styles = pages_style_index(document);
  PagesInlineSource source =
      QV_TRY(PagesInlineSource::open(document, styles, body, *text, fields, request));
  BodyWriter writer(request, warnings, document, styles, fields);

  std::unordered_map<std::uint64_t, const pages_codec::DrawableRecord*> first_drawable;
  for (const auto& drawable : drawables) first_drawable.try_emplace(drawable.id, &drawable);
  for (const IworkTable& table : tables) {
    const auto found = first_drawable.find(table.identifier);
    const pages_codec::Placement* placement =
        found == first_drawable.end() ? nullptr : &found->second->placement;
    if (placement && placement->tag == pages_codec::PlacementTag::AnchoredInStorage &&
        placement->identifier == body) {
      writer.inline_tables[placement->character] = &table;
    } else if (placement && placement->tag == pages_codec::PlacementTag::FloatingOnPage) {
      writer.page_tables[placement->page].push_back(&table);
    } else {
      writer.page_tables[kNoPage].push_back(&table);
    }
  }
  for (const auto& [drawable, storage] : boxes) {
    if (drawable->placement.tag == pages_codec::PlacementTag::AnchoredInStorage &&
        drawable->placement.identifier == body) {
      writer.anchored_boxes[drawable->placement.character].push_back(storage);
    } else {
      writer.other_boxes.push_back(storage);
    }
  }

  // The outline names the notes and the page headers and footers.
  const auto outline = pages_codec::iwork_pages_outline(document);
  if (outline) {
    for (const pages_codec::PagesFootnote& note : outline->footnotes) {
      NoteEntry entry;
      if (note.has_storage) entry.storage = note.storage_id;
      writer.notes.try_emplace({note.anchor_storage_id, note.char_index}, entry);
    }
    for (const core::PageMarginText& margin : page_margins(*outline)) {
      writer.out += core::page_margin_mark(margin) + '\n';
    }
    if (!writer.out.empty()) writer.out += '\n';
  }

  const StorageView view{body, &source};
  for (const pages_codec::IworkParagraph& paragraph : *paragraphs)
    QV_TRY(writer.write_paragraph(view, paragraph, true));
  for (const std::uint64_t box : writer.other_boxes) QV_TRY(writer.write_box(box));
  for (const auto& [page, list] : writer.page_tables) {
    for (const IworkTable* table : list) QV_TRY(writer.append_table(*table));
  }
  QV_TRY(writer.write_notes());
  if (omissions.images > 0) warnings.emplace_back(kPagesPicturesWarning);
  if (writer.out.size() > request.output_bytes) return markdown_limit(request);
  QV_TRY(write_output(request, writer.out));
  return omissions;
}

}  // namespace quorvanta::engines::documents
