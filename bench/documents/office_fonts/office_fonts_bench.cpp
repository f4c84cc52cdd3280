// office_fonts_bench WRITE|RUN document|slide MIB FILE
//   WRITE: writes a part of about MIB MiB to FILE: a word/document.xml of
//          paragraphs with formatted runs (every fourth naming its fonts), or
//          a slide whose runs carry run properties without a Latin typeface.
//          Both stay within the scan's 65,536 selected elements.
//   RUN:   reads FILE and times the bounded scan for rFonts (document) or the
//          DrawingML run-font pass (slide); prints "seconds N".
#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "engines/documents/office_pdf/fonts/defaults/default_fonts.h"
#include "engines/documents/office_pdf/fonts/office_xml.h"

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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: office_fonts_bench WRITE|RUN document|slide MIB FILE\n";
    return 2;
  }
  const std::string action = argv[1];
  const std::string kind = argv[2];
  const std::size_t bytes = std::stoull(argv[3]) << 20;
  const std::string file = argv[4];
  if (action == "WRITE") {
    std::ofstream(file, std::ios::binary) << (kind == "slide" ? slide(bytes) : document(bytes));
    return 0;
  }
  std::ifstream in(file, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();
  DocHelperRequest request;
  request.input_path = file;
  request.input_format = kind == "slide" ? "pptx" : "docx";
  const auto start = std::chrono::steady_clock::now();
  std::size_t result = 0;
  if (kind == "slide") {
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
}
