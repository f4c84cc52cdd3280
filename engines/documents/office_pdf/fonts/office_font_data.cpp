#include "engines/documents/office_pdf/fonts/office_font_data.h"

#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <mutex>
#include <utility>

#include "assets/fonts/fonts.h"
#include "core/error/utf8.h"
#include "core/fonts/database.h"
#include "core/fonts/system.h"

namespace quorvanta::documents::office_fonts {

namespace {

using core::dochelper::doc_helper_failure;

std::span<const std::uint8_t> as_bytes(std::span<const unsigned char> bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// Full Unicode lower-casing (ICU's root locale); bytes ICU cannot read as
// UTF-8 are kept as they are.
std::string full_lower(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t units = 0;
  u_strFromUTF8(nullptr, 0, &units, text.data(), static_cast<int32_t>(text.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::string(text);
  std::u16string wide(static_cast<std::size_t>(units), u'\0');
  status = U_ZERO_ERROR;
  u_strFromUTF8(wide.data(), units, nullptr, text.data(), static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status)) return std::string(text);
  std::u16string lower(wide.size() * 3 + 1, u'\0');
  status = U_ZERO_ERROR;
  const int32_t lower_units = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), wide.data(),
                                           static_cast<int32_t>(wide.size()), "", &status);
  if (U_FAILURE(status)) return std::string(text);
  std::string out(static_cast<std::size_t>(lower_units) * 3 + 1, '\0');
  int32_t bytes = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &bytes, lower.data(), lower_units, &status);
  if (U_FAILURE(status)) return std::string(text);
  out.resize(static_cast<std::size_t>(bytes));
  return out;
}

void add_face_names(FontFamilySet& set, const core::fonts::FaceSource& source) {
  for (const std::string& name : core::fonts::face_family_names(source)) set.insert(office_family_key(name));
}

}  // namespace

std::array<std::span<const std::uint8_t>, 2> builtin_fallback_fonts() {
  return {as_bytes(assets::font_bytes(assets::FontFace::InterRegular)),
          as_bytes(assets::font_bytes(assets::FontFace::InterBold))};
}

std::string office_family_key(std::string_view family) {
  return full_lower(core::trim_unicode_white_space(family));
}

FontFamilySet build_installed_font_families() {
  // Only the names matter: each face the system lists is opened once, for
  // its family names, without the rest of a database entry.
  FontFamilySet families;
  for (const core::fonts::FaceSource& source : core::fonts::fontconfig_face_sources()) {
    add_face_names(families, source);
  }
  for (std::span<const std::uint8_t> font : builtin_fallback_fonts()) {
    add_face_names(families, core::fonts::FaceSource{font, 0});
  }
  families.insert(office_family_key(kBuiltinFamily));
  return families;
}

const FontFamilySet& installed_font_families() {
  static std::once_flag once;
  static FontFamilySet families;
  std::call_once(once, [] { families = build_installed_font_families(); });
  return families;
}

struct OfficePackage::State {
  explicit State(std::string_view bytes) : file(bytes) {}
  core::MemoryDetectionFile file;
  std::optional<core::ZipArchiveReader> reader;
};

OfficePackage::OfficePackage(std::string_view bytes) : bytes_(bytes), state_(std::make_unique<State>(bytes)) {}
OfficePackage::OfficePackage(OfficePackage&&) noexcept = default;
OfficePackage& OfficePackage::operator=(OfficePackage&&) noexcept = default;
OfficePackage::~OfficePackage() = default;

OfficeResult<OfficePackage> OfficePackage::open(std::string_view bytes, const DocHelperRequest& request) {
  OfficePackage package(bytes);
  auto reader = core::ZipArchiveReader::open(package.state_->file, bytes.size(), request.input_path,
                                             core::zip_unbounded_limits("read Office package"));
  if (!reader) return std::unexpected(doc_helper_failure(request, "decode", reader.error()));
  package.state_->reader.emplace(std::move(*reader));
  return package;
}

std::size_t OfficePackage::entry_count() const { return state_->reader->entry_count(); }
const core::ZipEntryInfo& OfficePackage::entry(std::size_t index) const { return state_->reader->entry(index); }
const core::ZipArchiveReader& OfficePackage::reader() const { return *state_->reader; }

OfficeResult<std::string> read_office_font_part(const OfficePackage& package, std::size_t index,
                                                std::uint64_t& budget, const DocHelperRequest& request) {
  if (index >= package.entry_count()) {
    return std::unexpected(doc_helper_failure(request, "decode", "no such entry in the Office package"));
  }
  auto stream = package.reader().open_data(index);
  if (!stream) return std::unexpected(doc_helper_failure(request, "decode", stream.error()));
  if (package.entry(index).unpacked_size > budget) {
    return std::unexpected(doc_helper_failure(request, "resourceLimit", kScanLimitText));
  }
  const std::uint64_t limit = budget + 1;
  std::string out;
  out.reserve(static_cast<std::size_t>(package.entry(index).unpacked_size));
  char buffer[65536];
  while (out.size() < limit) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, limit - out.size()));
    auto got = stream->read(std::span<char>(buffer, want));
    if (!got) return std::unexpected(doc_helper_failure(request, "decode", got.error()));
    if (*got == 0) break;
    out.append(buffer, *got);
  }
  if (out.size() > budget) return std::unexpected(doc_helper_failure(request, "resourceLimit", kScanLimitText));
  budget -= out.size();
  return out;
}

}  // namespace quorvanta::documents::office_fonts
