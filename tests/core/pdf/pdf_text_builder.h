// Small PDF files written as text by the tests: numbered objects, object
// streams, and a classic cross-reference table or an uncompressed
// cross-reference stream with the right offsets.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace quorvanta::core::pdf_testing {

// compressBound gives the worst-case size for the buffer. compress2 reads `size` as the capacity
// and overwrites it with the length really written, so the resize is what cuts off the unused zero
// bytes.
inline std::string deflate_text(std::string_view text) {
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size,
            reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()), 6);
  out.resize(size);
  return out;
}

// "<<entries/Length n>>stream ... endstream".
inline std::string stream_body(std::string_view entries, std::string_view data) {
  // Length counts only the bytes of `data`, not the line breaks around them: "abc" gives /Length
  // 3.
  return fmt::format("<<{}/Length {}>>\nstream\n{}\nendstream", entries, data.size(), data);
}

// An object stream holding `objects` (number, text); `index` replaces the
// index text when given. Flate-compressed unless `plain`.
inline std::string object_stream_body(const std::vector<std::pair<std::uint32_t, std::string>>& objects,
                                      std::optional<std::string> index = std::nullopt,
                                      bool plain = false) {
  std::string pairs;
  std::string body;
  for (const auto& [number, text] : objects) {
    // The offset is taken before the text is appended and counts from the start of the body, not
    // of the stream. Objects 5 "<<>>" and 6 "42" give the index "5 0 6 5 " and, as that is 8
    // characters long, /First 8.
    pairs += fmt::format("{} {} ", number, body.size());
    body += text + "\n";
  }
  // First follows the length of a replaced index while N still counts `objects`, so a test can
  // make the index disagree with the contents.
  const std::string head = index ? *index : pairs;
  const std::string data = head + body;
  const std::string entries = fmt::format("/Type/ObjStm/N {}/First {}{}", objects.size(),
                                          head.size(), plain ? "" : "/Filter/FlateDecode");
  // Compression comes before stream_body, so Length is the size of the stored bytes.
  return stream_body(entries, plain ? data : deflate_text(data));
}

// Objects are written in the order they were added, not by number. `compressed` only fills rows of
// a cross-reference stream; the object streams it points at must be added as ordinary objects. In
// a classic table those numbers appear as free entries.
struct TestPdf {
  std::string version = "1.7";
  std::vector<std::pair<std::uint32_t, std::string>> objects;  // number, text between obj and endobj
  std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> compressed;  // number -> stream, index
  std::string trailer = "/Root 1 0 R";
  bool xref_stream = false;

  TestPdf& add(std::uint32_t number, std::string text) {
    objects.emplace_back(number, std::move(text));
    return *this;
  }

  std::string build() const {
    std::string out = fmt::format("%PDF-{}\n%\xE2\xE3\xCF\xD3\n", version);
    std::map<std::uint32_t, std::uint64_t> offsets;
    std::uint32_t highest = 0;
    for (const auto& [number, text] : objects) {
      // Taken before the object header is appended, so it points at the number in "n 0 obj". If a
      // number is added twice, both bodies are written and the table points at the later one.
      offsets[number] = out.size();
      highest = std::max(highest, number);
      out += fmt::format("{} 0 obj\n{}\nendobj\n", number, text);
    }
    // Compressed objects have no offset of their own but still have to be covered by Size.
    for (const auto& [number, entry] : compressed) highest = std::max(highest, number);
    if (!xref_stream) {
      const std::uint64_t start = out.size();
      out += fmt::format("xref\n0 {}\n", highest + 1);
      // One section covers every number from 0 without gaps: with objects 1 and 3, row 2 is
      // written as free. The space before each line break keeps a row at exactly 20 bytes, the
      // fixed size that lets a reader compute a row's position.
      for (std::uint32_t n = 0; n <= highest; ++n) {
        const auto found = offsets.find(n);
        if (found == offsets.end()) {
          out += fmt::format("0000000000 {:05} f \n", n == 0 ? 65535 : 0);
        } else {
          out += fmt::format("{:010} 00000 n \n", found->second);
        }
      }
      out += fmt::format("trailer\n<<{}/Size {}>>\nstartxref\n{}\n%%EOF\n", trailer, highest + 1,
                         start);
      return out;
    }
    // The cross-reference stream is an object as well. It takes the next number, and its offset is
    // recorded before the rows are built so that it lists itself.
    const std::uint32_t xref_number = highest + 1;
    const std::uint64_t start = out.size();
    offsets[xref_number] = start;
    std::string rows;
    // Writes one row of 1 + 4 + 2 bytes, high byte first, matching the W array below. put(1, 300,
    // 0) gives 01 00 00 01 2C 00 00.
    const auto put = [&](int type, std::uint64_t a, std::uint64_t b) {
      rows.push_back(static_cast<char>(type));
      for (int i = 3; i >= 0; --i) rows.push_back(static_cast<char>((a >> (8 * i)) & 0xFF));
      rows.push_back(static_cast<char>((b >> 8) & 0xFF));
      rows.push_back(static_cast<char>(b & 0xFF));
    };
    for (std::uint32_t n = 0; n <= xref_number; ++n) {
      // Type 1 holds an offset and generation, type 2 the containing stream's number and the index
      // in it, type 0 a free number. A number that is both written and listed as compressed gets
      // type 1.
      if (const auto found = offsets.find(n); found != offsets.end()) {
        put(1, found->second, 0);
      } else if (const auto entry = compressed.find(n); entry != compressed.end()) {
        put(2, entry->second.first, entry->second.second);
      } else {
        put(0, 0, n == 0 ? 65535 : 0);
      }
    }
    out += fmt::format("{} 0 obj\n{}\nendobj\n", xref_number,
                       stream_body(fmt::format("/Type/XRef/W[1 4 2]/Size {}{}", xref_number + 1, trailer),
                                   rows));
    out += fmt::format("startxref\n{}\n%%EOF\n", start);
    return out;
  }
};

// Catalog 1, page tree 2 and `pages` pages from 3 on, each with a MediaBox.
inline TestPdf pages_pdf(std::uint32_t pages) {
  // The widths grow from 600 by one per page, so a test can tell pages apart: object 5, the third
  // page, is 602 wide.
  TestPdf pdf;
  std::string kids;
  for (std::uint32_t i = 0; i < pages; ++i) kids += fmt::format("{} 0 R ", 3 + i);
  pdf.add(1, "<</Type/Catalog/Pages 2 0 R>>");
  pdf.add(2, fmt::format("<</Type/Pages/Kids[{}]/Count {}>>", kids, pages));
  for (std::uint32_t i = 0; i < pages; ++i) {
    pdf.add(3 + i, fmt::format("<</Type/Page/Parent 2 0 R/MediaBox[0 0 {} 792]>>", 600 + i));
  }
  return pdf;
}

// The span does not own the bytes. Keep the built text in a variable for as long as the span is
// used; a temporary string would be gone after the full expression.
inline std::span<const std::uint8_t> text_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace quorvanta::core::pdf_testing
