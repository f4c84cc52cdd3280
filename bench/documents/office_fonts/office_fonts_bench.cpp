// office_fonts_bench WRITE|RUN document|slide|docx MIB FILE
//   WRITE: writes a part of about MIB MiB to FILE: a word/document.xml of
//          paragraphs with formatted runs (every fourth naming its fonts), or
//          a slide whose runs carry run properties without a Latin typeface
//          (both within the scan's 65,536 selected elements); or a DOCX of
//          about MIB MiB, nine tenths of it pictures, whose document names
//          one family no system has.
//   RUN:   reads FILE and times the bounded scan for rFonts (document), the
//          DrawingML run-font pass (slide) or the whole font resolution with
//          the package written anew (docx); prints "seconds N".
#include <chrono>
#include <iostream>
#include <string>

#include "bench/bench_input.h"
#include "core/detect/zip_writer.h"
#include "engines/documents/office_pdf/fonts/defaults/default_fonts.h"
#include "engines/documents/office_pdf/fonts/office_xml.h"
#include "engines/documents/office_pdf/fonts/resolve/office_font_resolution.h"

namespace {

using namespace quorvanta::documents::office_fonts;

std::string words(std::size_t bytes) {
  static const std::string text =
      "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt "
      "ut labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud exercitation ";
  std::string out;
  while (out.size() < bytes) out += text;
  out.resize(bytes);
  return out;
}

std::string document(std::size_t total) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document xmlns:w=\""
      "http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>";
  const std::string text = words(120);
  for (std::size_t i = 0; out.size() < total; ++i) {
    out += "<w:p><w:pPr><w:spacing w:after=\"120\"/></w:pPr>";
    for (int r = 0; r < 4; ++r) {
      out += "<w:r><w:rPr>";
      if (r == 0 && i % 4 == 0) out += "<w:rFonts w:ascii=\"Calibri\" w:hAnsi=\"Calibri\" w:cs=\"Arial\"/>";
      out += "<w:b/><w:sz w:val=\"24\"/></w:rPr><w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
    }
    out += "</w:p>";
  }
  return out + "</w:body></w:document>";
}

std::string slide(std::size_t total) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<p:sld xmlns:a=\""
      "http://schemas.openxmlformats.org/drawingml/2006/main\" xmlns:p=\""
      "http://schemas.openxmlformats.org/presentationml/2006/main\"><p:cSld><p:spTree><p:sp><p:txBody><a:bodyPr/>";
  const std::string text = words(900);
  while (out.size() < total) {
    out += "<a:p><a:r><a:rPr lang=\"en-US\" dirty=\"0\"/><a:t>" + text + "</a:t></a:r></a:p>";
  }
  return out + "</p:txBody></p:sp></p:spTree></p:cSld></p:sld>";
}

// Pictures do not compress: stored, as Word keeps them.
std::string docx(std::size_t total) {
  quorvanta::core::MemoryZipSink sink;
  quorvanta::core::ZipWriter writer(sink, "bench.docx", "write bench package");
  const std::string w = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
  (void)writer.add_deflated("[Content_Types].xml",
                            "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>");
  (void)writer.add_deflated("word/styles.xml",
                            "<w:styles xmlns:w=\"" + w + "\"><w:docDefaults><w:rPrDefault><w:rPr><w:rFonts "
                            "w:asciiTheme=\"minorHAnsi\" w:hAnsiTheme=\"minorHAnsi\" w:cstheme=\"minorBidi\"/>"
                            "</w:rPr></w:rPrDefault></w:docDefaults></w:styles>");
  std::string body = document(total / 10);
  const std::string font = "w:ascii=\"Calibri\" w:hAnsi=\"Calibri\"";
  for (std::size_t at = body.find(font); at != std::string::npos; at = body.find(font, at + 1)) {
    body.replace(at, font.size(), "w:ascii=\"Qv Missing\" w:hAnsi=\"Qv Missing\"");
  }
  (void)writer.add_deflated("word/document.xml", body);
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  const std::size_t picture = 3u << 20;
  for (std::size_t done = 0, i = 1; done < total - total / 10; done += picture, ++i) {
    std::string bytes(picture, '\0');
    for (char& c : bytes) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      c = static_cast<char>(state);
    }
    (void)writer.add_stored("word/media/image" + std::to_string(i) + ".png", bytes);
  }
  (void)writer.finish();
  return sink.take();
}

}  // namespace

int main(int argc, char** argv) {
  return quorvanta::bench::write_or_run(
      argc, argv, "office_fonts_bench WRITE|RUN document|slide|docx MIB FILE",
      [](const std::string& kind, std::size_t bytes) {
        return kind == "slide" ? slide(bytes) : kind == "docx" ? docx(bytes) : document(bytes);
      },
      [](const std::string& kind, const std::string& text, const std::string& file) {
        DocHelperRequest request;
        request.input_path = file;
        request.input_format = kind == "slide" ? "pptx" : "docx";
        if (kind == "docx") installed_font_families();  // built once per process, before the first call
        const auto start = std::chrono::steady_clock::now();
        std::size_t result = 0;
        if (kind == "docx") {
          const auto resolved = resolve_office_fonts(text, request);
          if (!resolved) {
            std::cerr << resolved.error().message << "\n";
            return 1;
          }
          result = resolved->bytes().size();
        } else if (kind == "slide") {
          const auto out = complete_drawingml_run_fonts(text, "Liberation Sans", request);
          if (!out) {
            std::cerr << out.error().message << "\n";
            return 1;
          }
          result = out->size();
        } else {
          const auto found = scan_office_xml_elements(
              text, [](std::span<const std::string> stack) { return stack.back() == "rFonts"; }, request);
          if (!found) {
            std::cerr << found.error().message << "\n";
            return 1;
          }
          result = found->size();
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::cout << "seconds " << took.count() << " result " << result << "\n";
        return 0;
      });
}
