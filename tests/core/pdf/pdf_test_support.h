// Shared pieces of the PDF core tests: a budget with the standard limits and
// a clock the test moves, an error matcher, and builders for small documents.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "core/error/result.h"
#include "core/pdf/pdf_budget.h"
#include "core/pdf/pdf_document.h"

namespace quorvanta::core::pdf_testing {

inline const std::filesystem::path kPath = "/work/in.pdf";

// The standard limits of a PDF job (512 MiB in, 1 GiB allocation, 10,000
// entries, depth 128, 300 s), a fresh cancellation flag and a clock that
// stands still at `now` unless the test moves it.
struct TestBudget {
  MonotonicInstant now{std::chrono::seconds(1000)};
  PdfBudget budget;

  TestBudget() {
    budget.cancel = new_cancel_flag();
    budget.input_byte_limit = 536870912;
    budget.archive_input_byte_limit = 274877906944;
    budget.stream_input_byte_limit = 274877906944;
    budget.allocation_limit = 1073741824;
    budget.max_image_side = 16384;
    budget.output_byte_limit = 536870912;
    budget.entry_limit = 10000;
    budget.depth_limit = 128;
    budget.timeout = std::chrono::seconds(300);
    budget.time_left = std::chrono::seconds(300);
    budget.started = now;
    budget.clock = [this] { return now; };
  }
  TestBudget(const TestBudget&) = delete;
  TestBudget& operator=(const TestBudget&) = delete;
};

template <class T>
void expect_pdf_error(const Result<T>& result, ErrorKind kind, std::string_view detail,
                      const std::filesystem::path& path = kPath,
                      std::string_view operation = kPdfOperation) {
  ASSERT_FALSE(result.has_value()) << "expected: " << detail;
  EXPECT_EQ(result.error().kind, kind) << error_text(result.error());
  EXPECT_EQ(result.error().detail, detail);
  EXPECT_EQ(result.error().operation, operation);
  EXPECT_EQ(result.error().path, path);
}

// Stores `object` under the next number and answers its id.
inline PdfObjectId add(PdfDocument& document, PdfObject object) {
  return pdf_add_object(document, std::move(object)).value();
}

inline PdfObject ref(PdfObjectId id) { return pdf_reference(id.number, id.generation); }

// A document whose catalog (object 1) points at the page-tree root (object 2,
// a node without kids yet: the test adds them).
struct TreeDocument {
  PdfDocument document;
  PdfObjectId catalog;
  PdfObjectId root;

  TreeDocument() {
    catalog = add(document, PdfObject());
    root = add(document, pdf_dictionary({{"Type", pdf_name("Pages")}}));
    document.objects[catalog] = pdf_dictionary({{"Type", pdf_name("Catalog")}, {"Pages", ref(root)}});
    document.trailer.set("Root", ref(catalog));
  }

  PdfObject& at(PdfObjectId id) { return document.objects.at(id); }
  PdfDictionary& dictionary(PdfObjectId id) { return *at(id).get_if<PdfDictionary>(); }

  // An intermediate node without kids yet.
  PdfObjectId add_node() { return add(document, pdf_dictionary({{"Type", pdf_name("Pages")}})); }

  // A page dictionary under `parent`.
  PdfObjectId add_page(PdfObjectId parent) {
    return add(document, pdf_dictionary({{"Type", pdf_name("Page")}, {"Parent", ref(parent)}}));
  }

  // Makes `node` an intermediate node with `kids`.
  void set_kids(PdfObjectId node, const std::vector<PdfObjectId>& kids) {
    std::vector<PdfObject> items;
    for (const PdfObjectId kid : kids) items.push_back(ref(kid));
    dictionary(node).set("Kids", pdf_array(std::move(items)));
  }

  // A root with `count` pages directly below it.
  void flat_pages(std::uint64_t count) {
    std::vector<PdfObjectId> pages;
    pages.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) pages.push_back(add_page(root));
    set_kids(root, pages);
  }
};

}  // namespace quorvanta::core::pdf_testing
