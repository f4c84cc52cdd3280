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
#include "engines/documents/pages/reader/pages_inline_markdown.h"
#include "engines/documents/pages/reader/pages_package_intake.h"
#include "engines/documents/pages/reader/pages_table_markdown.h"
#include "pages-codec/drawable/drawables.h"
#include "pages-codec/iwa/pb_fields.h"
#include "pages-codec/table/read_tables.h"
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

// The label types of a list style (its repeated field 11, packed or not).
std::vector<std::uint64_t> label_types(const pages_codec::PbFields& fields) {
  std::vector<std::uint64_t> types;
  for (const pages_codec::PbField& field : fields) {
    if (field.number != 11) continue;
    if (const auto value = pages_codec::pb_varint(field.value)) {
      types.push_back(*value);
    } else if (const std::string* bytes = pages_codec::pb_bytes(field.value)) {
      pages_codec::PbCursor cursor{*bytes, 0};
      while (!cursor.at_end()) {
        const auto value = pages_codec::iwa_read_varint(cursor);
        if (!value) break;
        types.push_back(*value);
      }
    }
  }
  return types;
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

// What the body pass needs besides the document.
struct BodyWriter {
  const DocHelperRequest& request;
  std::vector<std::string>& warnings;
  pages_codec::IworkDocument& document;
  PagesInlineSource& source;
  std::string out;
  std::map<std::uint64_t, const IworkTable*> inline_tables;
  std::map<std::uint32_t, std::vector<const IworkTable*>> page_tables;
  std::map<std::uint64_t, std::uint64_t> counters;
  std::unordered_map<std::uint64_t, std::optional<std::vector<std::uint64_t>>> list_labels;
  std::uint32_t page = 0;

  std::expected<void, Failure> append_table(const IworkTable& table) {
    out += QV_TRY(pages_table_markdown(table, request, warnings));
    return {};
  }

  const std::optional<std::vector<std::uint64_t>>& labels_of(std::uint64_t list_style) {
    const auto found = list_labels.find(list_style);
    if (found != list_labels.end()) return found->second;
    auto fields = pages_codec::iwork_lookup_object(document, list_style);
    return list_labels
        .emplace(list_style, fields ? std::optional(label_types(*fields)) : std::nullopt)
        .first->second;
  }

  // A paragraph that holds inline tables: the text around them and the tables.
  std::expected<void, Failure> write_with_tables(std::uint64_t start, std::uint64_t end,
                                                 std::uint64_t text_end) {
    std::uint64_t pos = start;
    std::uint64_t last_after = start;
    for (auto it = inline_tables.lower_bound(start); it != inline_tables.end() && it->first < end;
         ++it) {
      const std::string before = source.markdown(pos, it->first);
      if (!core::trim_unicode_white_space(before).empty()) {
        out += before;
        out += "\n\n";
      }
      QV_TRY(append_table(*it->second));
      last_after = it->first + 1;
      pos = std::min(last_after, text_end);
    }
    if (last_after < text_end) {
      out += source.markdown(pos, text_end);
      out += "\n\n";
    }
    if (out.size() > request.output_bytes) return markdown_limit(request);
    return {};
  }

  std::expected<void, Failure> write_paragraph(const pages_codec::IworkParagraph& paragraph) {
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
    const auto table = inline_tables.lower_bound(start);
    if (table != inline_tables.end() && table->first < end)
      return write_with_tables(start, end, text_end);

    const std::string md = source.markdown(start, text_end);
    const pages_codec::IworkTextStyle* style = source.paragraph_style_at(start);
    const std::string_view name =
        style && style->name ? std::string_view(*style->name) : std::string_view();
    const auto heading = pages_heading_level(name);

    std::optional<std::string> marker;
    if (paragraph.list_style) {
      if (const auto& labels = labels_of(*paragraph.list_style)) {
        const std::uint64_t position = std::min(paragraph.level, kMaxListLevel);
        if (position < labels->size()) {
          if ((*labels)[position] == 3) {
            std::uint64_t& counter = counters[paragraph.level];
            ++counter;
            marker = std::to_string(counter) + ". ";
          } else if ((*labels)[position] == 2) {
            marker = "- ";
          }
        }
      }
    }

    const bool bulleted_style = name.starts_with("Bulleted list ");
    const bool numbered_style = name.starts_with("Numbered list ");
    if (!core::trim_unicode_white_space(md).empty()) {
      if (heading) out += std::string(*heading, '#') + ' ';
      if (marker) out += indent(paragraph.level) + *marker;
      const std::string_view raw_body = trim_start(raw);
      const std::string_view md_body = trim_start(md);
      const std::size_t period = raw_body.find(". ");
      const std::string_view digits =
          period == std::string_view::npos ? std::string_view() : raw_body.substr(0, period);
      const bool all_digits =
          !digits.empty() &&
          std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
      if (bulleted_style && raw_body.size() >= 4 && raw_body.starts_with(kBullet)) {
        out += indent(leading_tabs(raw)) + "- ";
        out += md_body.starts_with(kBullet) ? md_body.substr(kBullet.size()) : md_body;
      } else if (all_digits && numbered_style) {
        out += indent(leading_tabs(raw));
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
      } else {
        out += md;
      }
      out += '\n';
      if (!marker && !bulleted_style && !numbered_style) out += '\n';
    }

    if (!raw.empty() && raw.back() == '\x0C') {
      if (const auto tables = page_tables.find(page); tables != page_tables.end()) {
        for (const IworkTable* t : tables->second) QV_TRY(append_table(*t));
        page_tables.erase(tables);
      }
      if (page != kNoPage) ++page;
    }
    if (out.size() > request.output_bytes) return markdown_limit(request);
    return {};
  }
};

}  // namespace

std::optional<unsigned> pages_heading_level(std::string_view style_name) {
  std::string name(style_name);
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (name == "title") return 1;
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

  Omissions omissions;
  for (const auto& drawable : drawables) {
    if (!table_ids.contains(drawable.id) && drawable.kind != kTableDrawableKind9 &&
        drawable.placement.tag != pages_codec::PlacementTag::PartOf) {
      ++omissions.images;
    }
  }
  for (const auto& field : fields) {
    if (field.type == kPagesHyperlinkFieldType &&
        (!field.target || !is_linkable_url(*field.target))) {
      ++omissions.links;
    }
  }

  if (!intake.body_storage) {
    return std::unexpected(
        doc_helper_failure(request, "decode", "Pages document has no body storage"));
  }
  const std::uint64_t body = *intake.body_storage;
  auto text = pages_codec::iwork_text_storage_text(document, body);
  if (!text) return decode(request, text.error());
  auto paragraphs = pages_codec::iwork_list_paragraphs(document, body);
  if (!paragraphs) return decode(request, paragraphs.error());

  const PagesStyleIndex styles = pages_style_index(document);
  PagesInlineSource source =
      QV_TRY(PagesInlineSource::open(document, styles, body, *text, fields, request));
  BodyWriter writer{request, warnings, document, source, {}, {}, {}, {}, {}, 0};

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

  for (const pages_codec::IworkParagraph& paragraph : *paragraphs)
    QV_TRY(writer.write_paragraph(paragraph));
  for (const auto& [page, list] : writer.page_tables) {
    for (const IworkTable* table : list) QV_TRY(writer.append_table(*table));
  }
  if (omissions.images > 0) warnings.emplace_back(kPagesPicturesWarning);
  if (writer.out.size() > request.output_bytes) return markdown_limit(request);
  QV_TRY(write_output(request, writer.out));
  return omissions;
}

}  // namespace quorvanta::engines::documents
