/*
 * Reads a staged text file back through its descriptor, compares it with the bytes the conversion
 * meant to write, then applies the HTML or Markdown check that the target calls for.
 * TextOutputValidator carries the check and the path for error messages into the output validator
 * interface, so the same function serves direct calls and staged files.
 */
#include "engines/documents/text_output_check.h"

#include <memory>

#include "core/document/document_output.h"
#include "core/textconv/text_validation.h"

namespace quorvanta::engines::documents {

namespace {

constexpr std::string_view kConvert = "convert document";

class TextOutputValidator final : public core::FileValidator {
 public:
  TextOutputValidator(TextOutputCheck check, std::filesystem::path error_path)
      : check_(std::move(check)), error_path_(std::move(error_path)) {}
  core::Result<void> validate(int fd, const std::filesystem::path&, const core::IntakeLimits&,
                              const core::ValidationProgress&) const override {
    return check_text_output(check_, fd, error_path_);
  }

 private:
  TextOutputCheck check_;
  std::filesystem::path error_path_;
};

}  // namespace

core::Result<void> check_text_output(const TextOutputCheck& check, int staged, const std::filesystem::path& path) {
  QV_TRY(core::text_check_deadline(check.text_context, path));
  const std::string bytes = QV_TRY(core::read_document_limited(staged, check.byte_limit, path));
  if (bytes != check.expected) {
    return std::unexpected(
        core::error_with_detail(core::ErrorKind::ValidationFailed, kConvert, path, "text output changed after encoding"));
  }
  if (check.target == "html") return core::validate_standalone_html(bytes, path, check.text_context);
  if (check.target == "md") {
    auto literal = core::check_literal_markdown(bytes, path, check.text_context);
    // A validation failure is relabelled with this conversion's operation name; an error of
    // another kind keeps the name it came with.
    if (!literal && literal.error().kind == core::ErrorKind::ValidationFailed)
      literal.error().operation = kConvert;
    return literal;
  }
  // Plain text needs nothing beyond the byte comparison above.
  return {};
}

core::OutputValidator text_output_validator(TextOutputCheck check, std::filesystem::path error_path) {
  return core::CustomValidator{std::make_shared<const TextOutputValidator>(std::move(check), std::move(error_path))};
}

}  // namespace quorvanta::engines::documents
