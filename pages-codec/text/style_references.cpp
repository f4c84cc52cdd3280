/*
 * Turns table entries into runs of object references, finds for each paragraph the run values in
 * force at its start, and cuts out its text. The run helpers build on one another: a table is
 * split into keyed entries, and each entry becomes one run. The other functions are small lookups
 * and copies over the caller's data, except the stylesheet insertion, which changes the fields it
 * is given.
 */
#include "pages-codec/text/style_references.h"

#include <algorithm>

#include "pages-codec/iwa/references.h"

namespace quorvanta::pages_codec {
namespace {

// Answers, per paragraph start in ascending order, the value of the last run
// at or before it that has one. Runs are usually ascending; others are
// searched from the end as written.
class LastValue {
 public:
  // Keeps a reference to `runs`, which must outlive this object.
  explicit LastValue(const std::vector<AttributeRun>& runs)
      : runs_(runs),
        sorted_(std::is_sorted(
            runs.begin(), runs.end(),
            [](const AttributeRun& a, const AttributeRun& b) { return a.start < b.start; })) {}

  // With value 7 at 0, no value at 4 and value 8 at 9, position 5 answers 7, because the run at 4
  // has nothing to replace it with. Over sorted runs, ascending queries share one forward pass.
  std::optional<std::uint64_t> at(std::uint64_t position) {
    if (sorted_ && position >= last_position_) {
      last_position_ = position;
      while (next_ < runs_.size() && runs_[next_].start <= position) {
        if (runs_[next_].has_value) value_ = runs_[next_].value;
        ++next_;
      }
      return value_;
    }
    // Reached for unsorted runs or a position below an earlier one. It leaves the forward state
    // alone, so later ascending queries still answer correctly. Among unsorted runs that start
    // early enough, the one written last wins, whatever its start.
    for (std::size_t i = runs_.size(); i-- > 0;) {
      if (runs_[i].start <= position && runs_[i].has_value) return runs_[i].value;
    }
    return std::nullopt;
  }

 private:
  const std::vector<AttributeRun>& runs_;
  bool sorted_;
  std::size_t next_ = 0;
  std::uint64_t last_position_ = 0;
  std::optional<std::uint64_t> value_;
};

}  // namespace

std::pair<bool, std::uint64_t> iwork_field2_reference(const PbFields& entry) {
  const auto object = iwork_entry_object(entry);
  return object ? std::pair{true, *object} : std::pair{false, std::uint64_t{0}};
}

std::vector<AttributeRun> iwork_entry_object_runs(const std::vector<IwaKeyedEntry>& entries) {
  std::vector<AttributeRun> runs;
  runs.reserve(entries.size());
  for (const IwaKeyedEntry& entry : entries) {
    const auto [has, value] = iwork_field2_reference(entry.fields);
    // An entry without a reference still gives a run, marked as having no value, so runs and
    // entries match by index.
    runs.push_back({entry.key, has, value});
  }
  return runs;
}

std::vector<AttributeRun> iwork_table_object_runs(const PbFields& table) {
  return iwork_entry_object_runs(iwa_keyed_entries(table));
}

PbFields iwa_reference_fields(std::uint64_t identifier) {
  return PbFields{{1, PbVarint{identifier}}};
}

std::vector<IworkParagraph> iwork_paragraph_list_info(const std::vector<IworkUnitRange>& paragraphs,
                                                      const std::vector<AttributeRun>& data_runs,
                                                      const std::vector<AttributeRun>& list_runs,
                                                      std::string_view text) {
  // Paragraph i has its start at 2 * i and its end at 2 * i + 1, so one call converts all the
  // offsets. Paragraphs 0 to 6 and 6 to 9 give 0, 6, 6, 9. Gaps are fine, but a step backwards
  // makes each paragraph convert its own range instead.
  std::vector<std::uint64_t> bounds;
  bounds.reserve(paragraphs.size() * 2);
  bool ascending = true;
  for (const auto& [start, end] : paragraphs) {
    if (!bounds.empty() && start < bounds.back()) ascending = false;
    bounds.push_back(start);
    if (end < start) ascending = false;
    bounds.push_back(end);
  }
  std::vector<std::size_t> bytes;
  if (ascending) bytes = iwork_utf16_offsets_to_bytes(text, bounds);

  LastValue level(data_runs);
  LastValue list(list_runs);
  std::vector<IworkParagraph> result;
  result.reserve(paragraphs.size());
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    const auto [start, end] = paragraphs[i];
    IworkParagraph paragraph;
    paragraph.start = start;
    paragraph.end = end;
    paragraph.level = level.at(start).value_or(0);
    paragraph.list_style = list.at(start);
    if (ascending) {
      const std::size_t b0 = bytes[2 * i];
      const std::size_t b1 = bytes[2 * i + 1];
      if (b1 > b0) paragraph.text.assign(text.substr(b0, b1 - b0));
    } else {
      paragraph.text = iwork_utf16_substring(text, start, end);
    }
    result.push_back(std::move(paragraph));
  }
  return result;
}

std::vector<IworkStyleRecord> iwork_named_paragraph_styles(
    std::span<const IworkStyleRecord> styles) {
  std::vector<IworkStyleRecord> named;
  for (const IworkStyleRecord& style : styles) {
    // An empty name still counts as a name; only an absent one drops the style.
    if (style.kind == 1 && style.name) named.push_back(style);
  }
  return named;
}

const IworkComponent* iwork_find_stream_by_path(std::span<const IworkComponent> streams,
                                                std::string_view path) {
  for (const IworkComponent& stream : streams) {
    if (iwork_component_stream_name(stream) == path) return &stream;
  }
  return nullptr;
}

std::vector<IworkReferenceFixup> iwork_own_reference_records(
    std::span<const IworkReferenceFixup> records) {
  return {records.begin(), records.end()};
}

// The order of `sequence` decides, not the size of the identifiers: 5, 3, 8 with 3 and 8 listed
// and 3 taken gives 8.
std::optional<std::uint64_t> iwork_first_unlisted_id(
    std::span<const std::uint64_t> sequence, const std::unordered_set<std::uint64_t>& listed,
    const std::set<std::uint64_t>& taken) {
  for (const std::uint64_t identifier : sequence) {
    if (listed.contains(identifier) && !taken.contains(identifier)) return identifier;
  }
  return std::nullopt;
}

bool iwork_insert_child_style(PbFields& stylesheet, std::uint64_t parent, std::uint64_t child,
                              std::uint64_t added) {
  for (PbField& field : stylesheet) {
    const std::string* bytes = pb_bytes(field.value);
    if (bytes == nullptr) continue;
    // A changed entry is encoded again as a whole, so one that iwa_parse_fields_lossless rejects
    // is passed over.
    auto entry = iwa_parse_fields_lossless(*bytes);
    if (!entry || entry->empty() || iwork_field_reference_id(entry->front()) != parent) continue;
    // References 10, 20, 30 with parent 10, child 20 and added 25 become 10, 20, 25, 30. When this
    // entry lacks the child, the search goes on to later entries.
    for (std::size_t i = 0; i < entry->size(); ++i) {
      if (iwork_field_reference_id((*entry)[i]) != child) continue;
      const std::uint32_t number = (*entry)[i].number;
      entry->insert(entry->begin() + static_cast<std::ptrdiff_t>(i) + 1,
                    PbField{number, iwork_reference_value(added)});
      field.value = PbBytes{iwa_encode_fields(*entry)};
      return true;
    }
  }
  return false;
}

}  // namespace quorvanta::pages_codec
