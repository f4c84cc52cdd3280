// The re-read of a written Word package before it is published: exactly the
// eight parts, each well-formed UTF-8 XML within the byte limit, resolving
// relationships, styles and numbering, rectangular tables within 63
// columns, and the document's text equal byte for byte to what the writer
// recorded.
//
// Runs on the job's worker; the cancellation flag, which another thread may
// set, is read before every part, every piece read and every XML event.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "core/error/result.h"
#include "core/job/cancel_flag.h"
#include "core/job/job_context.h"
#include "core/output/output_validator.h"

namespace quorvanta::engines::documents {

struct WordValidationContext {
  core::CancelFlag cancel;  // may be null
  std::filesystem::path path;
  core::MonotonicInstant deadline;
  // The optional parts (notes, page header, footer) the package holds, which
  // its relationships may name.
  std::set<std::string> optional_parts;
};

// "Word validation cancelled" (Cancelled), then "Word validation deadline
// exceeded" (LimitsExceeded).
core::Result<void> word_validation_checkpoint(const WordValidationContext& context);

core::Result<void> validate_word_package(int fd, std::string_view expected_text, std::uint64_t byte_limit,
                                         const WordValidationContext& context);

// The text a reader finds in word/document.xml: run text, LF for every line
// break and paragraph end, TAB for every tab; tables checked on the way.
core::Result<std::string> word_package_text(std::string_view xml, const WordValidationContext& context);

// The Word checks of one part, over the shared Office part walker.
core::Result<void> ooxml_check_part_xml(std::string_view xml, const WordValidationContext& context);
core::Result<void> ooxml_check_relationships(std::string_view xml, std::string_view part_name,
                                             const WordValidationContext& context, std::set<std::string>& ids);
core::Result<std::set<std::string>> ooxml_collect_style_ids(std::string_view xml, const WordValidationContext& context);
struct NumberingIds {
  std::set<std::string> instances;
  std::set<std::string> abstracts;
  std::set<std::string> referenced_abstracts;
};
core::Result<NumberingIds> ooxml_collect_numbering_ids(std::string_view xml, const WordValidationContext& context);
core::Result<void> ooxml_check_references(std::string_view xml, const std::set<std::string>& styles,
                                          const std::set<std::string>& numbering,
                                          const std::set<std::string>& relationships,
                                          const WordValidationContext& context);

// The check a Word conversion attaches to its staged output.
class WordOutputCheck final : public core::FileValidator {
 public:
  WordOutputCheck(std::string expected_text, core::MonotonicInstant deadline, core::CancelFlag cancel,
                  std::uint64_t output_limit)
      : expected_text_(std::move(expected_text)), deadline_(deadline), cancel_(std::move(cancel)),
        output_limit_(output_limit) {}
  core::Result<void> validate(int fd, const std::filesystem::path& path, const core::IntakeLimits& limits,
                              const core::ValidationProgress& progress) const override;

 private:
  std::string expected_text_;
  core::MonotonicInstant deadline_;
  core::CancelFlag cancel_;
  std::uint64_t output_limit_;
};

}  // namespace quorvanta::engines::documents
