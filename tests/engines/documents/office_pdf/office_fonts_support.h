// Shared pieces of the Office font tests: a request, namespace shorthands in
// expected texts, and the xmllint check of rewritten parts.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/detect/detection_file.h"
#include "core/detect/zip_entry_reader.h"
#include "core/detect/zip_writer.h"

#include "engines/documents/office_pdf/fonts/office_xml.h"
#include "tests/core/fonts/private_fonts.h"
#include "tests/support/shell.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::documents::office_fonts::testing {

inline DocHelperRequest office_request(std::string_view format = "docx") {
  DocHelperRequest request;
  request.kind = core::dochelper::DocHelperKind::OfficeToPdf;
  request.input_path = "/in/doc." + std::string(format);
  request.input_format = std::string(format);
  request.output_path = "/out/doc.pdf";
  return request;
}

// The message a failure of office_request(format) carries.
inline std::string failure_text(std::string_view detail, std::string_view format = "docx") {
  return "Convert document '/in/doc." + std::string(format) + "': " + std::string(detail);
}

// Replaces {A}, {P}, {W}, {S}, {R}, {C} and {O} by the namespace names.
inline std::string ns(std::string_view text) {
  static const std::pair<std::string_view, std::string_view> kNames[] = {
      {"{A}", kDrawingmlNamespace},           {"{P}", kPresentationmlNamespace},
      {"{W}", kWordprocessingmlNamespace},    {"{S}", kSpreadsheetmlNamespace},
      {"{R}", kPackageRelationshipsNamespace}, {"{C}", kContentTypesNamespace},
      {"{O}", kOfficeDocumentRelationshipsNamespace}};
  std::string out(text);
  for (const auto& [key, value] : kNames) {
    for (std::size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + value.size())) {
      out.replace(at, key.size(), value);
    }
  }
  return out;
}

// The fonts of the fixture configuration: copies of Debian's DejaVu and
// Liberation faces, so that availability is the same on every machine.
inline std::vector<std::filesystem::path> fixture_font_files() {
  using quorvanta::testing::kDejaVuDir;
  using quorvanta::testing::kLiberationDir;
  return {kDejaVuDir / "DejaVuSans.ttf",          kDejaVuDir / "DejaVuSerif.ttf",
          kDejaVuDir / "DejaVuSansMono.ttf",      kLiberationDir / "LiberationSans-Regular.ttf",
          kLiberationDir / "LiberationSerif-Regular.ttf", kLiberationDir / "LiberationMono-Regular.ttf"};
}

// True when xmllint reads `part` as a well-formed document.
inline bool xmllint_accepts(std::string_view part) {
  quorvanta::testing::TempDir dir;
  const auto file = dir.write("part.xml", part);
  return quorvanta::testing::shell("xmllint --noout " + quorvanta::testing::quoted(file) + " 2>&1").has_value();
}

// A package of deflated parts in the given order.
inline std::string make_package(const std::vector<std::pair<std::string, std::string>>& parts) {
  core::MemoryZipSink sink;
  core::ZipWriter writer(sink, "/in/doc", "write test package");
  for (const auto& [name, content] : parts) EXPECT_TRUE(writer.add_deflated(name, content));
  EXPECT_TRUE(writer.finish());
  return sink.take();
}

// The parts of a package, in its order, with their content.
inline std::vector<std::pair<std::string, std::string>> package_parts(std::string_view bytes) {
  core::MemoryDetectionFile file(bytes);
  auto reader = core::ZipArchiveReader::open(file, bytes.size(), {}, core::zip_unbounded_limits("test"));
  EXPECT_TRUE(reader);
  std::vector<std::pair<std::string, std::string>> parts;
  if (!reader) return parts;
  for (std::size_t i = 0; i < reader->entry_count(); ++i) {
    auto stream = reader->open_data(i);
    EXPECT_TRUE(stream);
    std::string content;
    char buffer[8192];
    while (stream) {
      auto got = stream->read(buffer);
      EXPECT_TRUE(got);
      if (!got || *got == 0) break;
      content.append(buffer, *got);
    }
    parts.emplace_back(reader->entry(i).raw_name, std::move(content));
  }
  return parts;
}

}  // namespace quorvanta::documents::office_fonts::testing
