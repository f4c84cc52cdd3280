#include "engines/documents/text_output_check.h"

#include <memory>

#include "core/document/document_output.h"
#include "core/textconv/text_validation.h"

namespace quorvanta::engines::documents {

namespace {

constexpr std::string_view kConvert = "convert document";

class TextOutputValidator final : public core::FileValidator {
 public:
  explicit TextOutputValidator(TextOutputCheck check) : check_(std::move(check)) {}
  core::Result<void> validate(int fd, const std::filesystem::path& path, const core::IntakeLimits&,
                              const core::ValidationProgress&) const override {
    return check_text_output(check_, fd, path);
  }

 private:
  TextOutputCheck check_;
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
    if (!literal && literal.error().kind == core::ErrorKind::ValidationFailed)
      literal.error().operation = kConvert;
    return literal;
  }
  return {};
}

core::OutputValidator text_output_validator(TextOutputCheck check) {
  return core::CustomValidator{std::make_shared<const TextOutputValidator>(std::move(check))};
}

}  // namespace quorvanta::engines::documents
