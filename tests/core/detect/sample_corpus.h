// A corpus of small sample files, one or more per format family, with what
// detection must answer for each. Used by the intake tests and the detection
// benchmark. Header-only; plain functions.
#pragma once

#include <lzma.h>
#include <zstd.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/format/format_table.h"
#include "tests/core/detect/fixture_builders.h"

namespace quorvanta::testing {

// A file name and its content as input, the remaining fields as the expected answer. Rows are
// filled by position and leave out trailing fields, so a new field belongs at the end and needs a
// default.
struct Sample {
  std::string name;
  std::string bytes;
  // A view, not a copy: the text must outlive the sample, as the string literals in the corpus do.
  std::optional<std::string_view> format;  // none: no detection
  core::SniffClass confidence = core::SniffClass::Signature;
  // Set where the content contradicts the ending of the name, as for the PNG bytes called
  // really-a-png.jpg.
  bool mismatch = false;
};

inline std::string zstd_bytes(const std::string& data) {
  // ZSTD_compressBound is the worst case for this input size, so a single call fits; the returned
  // length then trims the buffer.
  std::string out(ZSTD_compressBound(data.size()), '\0');
  out.resize(ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3));
  return out;
}

inline std::string xz_bytes(const std::string& data) {
  std::string out(data.size() + 1024, '\0');
  // liblzma starts writing at this position and moves it past the output, so it has to begin at 0.
  // The 1024 spare bytes leave room for the container around small or incompressible data.
  std::size_t written = 0;
  lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const std::uint8_t*>(data.data()),
                          data.size(), reinterpret_cast<std::uint8_t*>(out.data()), &written, out.size());
  out.resize(written);
  return out;
}

inline std::vector<Sample> sample_corpus() {
  using core::SniffClass;
  using namespace std::string_literals;
  // Shared by the plain and the compressed backup rows: the expected format names the tar inside
  // the gzip, xz or zstd layer, while data.gz, which wraps other bytes, stays plain gz.
  const std::string tar = tar_with_one_file("notes.txt", "hello\n");
  // The s suffix keeps the full length of the literal; without it the string would end at the
  // first NUL, right after the eight signature bytes.
  const std::string png = "\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0"s;
  // Rows that stop after the format expect SniffClass::Signature. The Workbook and PowerPoint
  // Document compound files expect ExtensionOnly, unlike the WordDocument one, and the empty text
  // file has nothing but its name to go by. In image2.jxl the literal is split after \x14 because
  // the f that follows would be read as another hex digit.
  return {
      {"photo.png", png, "png"},
      {"photo.jpg", "\xFF\xD8\xFF\xE0\0\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0"s, "jpg"},
      {"really-a-png.jpg", png, "png", SniffClass::Signature, true},
      {"image.webp", "RIFF\x24\0\0\0WEBPVP8 \x18\0\0\0"s, "webp", SniffClass::Container},
      {"scan.tif", "II*\0\x08\0\0\0\0\0"s, "tiff"},
      {"icon.bmp", "BM\x3A\0\0\0\0\0\0\0\x36\0\0\0"s, "bmp"},
      {"anim.gif", "GIF89a\x01\0\x01\0\x80\0\0"s, "gif"},
      {"image.jxl", "\xFF\x0A\xFA\x7F\x01\x90"s, "jxl"},
      {"image2.jxl", "\0\0\0\x0CJXL \x0D\x0A\x87\x0A\0\0\0\x14" "ftypjxl "s, "jxl"},
      {"photo.heic", iso_bmff_header("heic", "mif1heicmiaf"), "heic", SniffClass::Container},
      {"photo.avif", iso_bmff_header("avif", "avifmif1miaf"), "avif", SniffClass::Container},
      {"drawing.svg", "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n", "svg",
       SniffClass::Heuristic},
      {"doc.pdf", "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n", "pdf"},
      {"letter.docx", build_zip(office_members("word/document.xml")), "docx", SniffClass::Container},
      {"deck.pptx", build_zip(office_members("ppt/presentation.xml")), "pptx", SniffClass::Container},
      {"sheet.xlsx", build_zip(office_members("xl/workbook.xml")), "xlsx", SniffClass::Container},
      {"letter.odt", build_zip(open_document_members("application/vnd.oasis.opendocument.text")), "odt",
       SniffClass::Container},
      {"sheet.ods", build_zip(open_document_members("application/vnd.oasis.opendocument.spreadsheet")), "ods",
       SniffClass::Container},
      {"deck.odp", build_zip(open_document_members("application/vnd.oasis.opendocument.presentation")), "odp",
       SniffClass::Container},
      {"book.epub", build_zip(epub_members()), "epub", SniffClass::Container},
      {"report.pages", build_zip({{"Index/Document.iwa", "x", false, ""}, {"Metadata/Properties.plist", "y", false, ""}}),
       "pages", SniffClass::Container},
      {"bundle.zip", build_zip({{"a.txt", "a", true, ""}}), "zip", SniffClass::Container},
      {"letter.doc", build_compound_file({}), "doc", SniffClass::Container},
      {"sheet.xls", build_compound_file({.streams = {"Workbook"}}), "xls", SniffClass::ExtensionOnly},
      {"deck.ppt", build_compound_file({.streams = {"PowerPoint Document", "Current User"}}), "ppt",
       SniffClass::ExtensionOnly},
      {"backup.tar", tar, "tar", SniffClass::Container},
      {"backup.tar.gz", gzip_bytes(tar), "tar.gz"},
      {"backup.tgz", gzip_bytes(tar), "tar.gz"},
      {"backup.tar.xz", xz_bytes(tar), "tar.xz"},
      {"backup.tar.zst", zstd_bytes(tar), "tar.zst"},
      {"data.gz", gzip_bytes("data"), "gz"},
      {"subs.srt", "1\n00:00:01,000 --> 00:00:02,000\nHello\n\n2\n00:00:03,000 --> 00:00:04,000\nBye\n", "srt",
       SniffClass::Heuristic},
      {"subs.vtt", "WEBVTT\n\n00:01.000 --> 00:02.000\nHello\n", "vtt", SniffClass::Heuristic},
      {"table.csv", "name,age\nAda,36\n", "csv", SniffClass::Heuristic},
      {"notes.txt", "Plain words.\n", "txt", SniffClass::Heuristic},
      {"empty.txt", "", "txt", SniffClass::ExtensionOnly},
      {"page.html", "<!DOCTYPE html>\n<html></html>\n", "html", SniffClass::Heuristic},
      {"unknown.bin", "\x01\x02\x03\x04\x05 binary"s, std::nullopt},
  };
}

}  // namespace quorvanta::testing
