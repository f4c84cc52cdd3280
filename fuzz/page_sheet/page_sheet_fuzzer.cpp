// build_page_sheet over items read from the input: per item one flag byte
// (bit 0 recognised text, bit 1 coordinates as raw doubles, else small
// numbers), the coordinates, one length byte and the text. The first byte
// repeats the item list up to 255 times so that long pages are reached.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/job/job_context.h"
#include "core/job/planned_job.h"
#include "engines/documents/page_sheet.h"

namespace {

using quorvanta::engines::pdf::TextItem;

// Takes values off the front of the input in order. Past the end, bytes read as zero and texts
// come out shorter or empty, so an item cut off by the end of the input is still completed.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  double number(bool raw) {
    // A signed byte gives multiples of 4 from -212 to 808; a zero byte, or the end of the input,
    // gives 300.
    if (!raw) return static_cast<double>(static_cast<std::int8_t>(byte())) * 4.0 + 300.0;
    double value = 0;
    std::uint8_t bytes[sizeof(double)] = {};
    // Any bit pattern may result, so NaN, infinities and huge values reach the sheet builder.
    for (std::uint8_t& b : bytes) b = byte();
    std::memcpy(&value, bytes, sizeof value);
    return value;
  }
  // The view points into the fuzz input; the caller copies it into the item.
  std::string_view text(std::size_t length) {
    const std::size_t take = std::min(length, size_ - std::min(at_, size_));
    std::string_view out(reinterpret_cast<const char*>(data_) + at_, take);
    at_ += take;
    return out;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader reader(data, size);
  // From 1 to 256 copies: byte 0 keeps the list as read. Empty input also gives 1, with no items,
  // so an empty page is built.
  const std::size_t repeat = 1 + reader.byte();
  std::vector<TextItem> items;
  // Each round takes at least the flag byte, so the loop ends. With the cap, a page holds at most
  // 4096 * 256 = 1,048,576 items.
  while (!reader.empty() && items.size() < 4096) {
    const std::uint8_t flags = reader.byte();
    const bool raw = (flags & 2) != 0;
    TextItem item;
    item.left = reader.number(raw);
    item.top = reader.number(raw);
    // Right and bottom are offsets from left and top and may be negative: in small numbers the
    // width runs from -53 to 202, so inverted boxes occur.
    item.right = item.left + reader.number(raw) / 4.0;
    item.bottom = item.top + reader.number(raw) / 8.0;
    item.size = reader.number(raw) / 16.0;
    item.from_ocr = (flags & 1) != 0;
    item.text = std::string(reader.text(reader.byte()));
    items.push_back(std::move(item));
  }
  std::vector<TextItem> page;
  page.reserve(items.size() * repeat);
  for (std::size_t r = 0; r < repeat; ++r) {
    // Taken by value, so each copy is shifted from the original position: copy 0 stays in place
    // and copy 10 moves by 110.
    for (TextItem item : items) {
      item.top += static_cast<double>(r) * 11.0;
      item.bottom += static_cast<double>(r) * 11.0;
      page.push_back(std::move(item));
    }
  }

  quorvanta::core::PlannedJob plan;
  const quorvanta::core::JobContext context = quorvanta::core::new_job_context(
      plan, quorvanta::core::EngineLimits{}, quorvanta::core::new_cancel_flag(), nullptr);
  std::uint64_t estimate = 0;
  auto sheet = quorvanta::engines::documents::build_page_sheet(page, 1, estimate, std::uint64_t{1} << 30, "f.pdf",
                                                               context);
  if (sheet) {
    // Cells must span their columns in order and end inside the width table, which also means that
    // a sheet with cells has at least one column.
    for (const auto& cell : sheet->cells) {
      if (cell.first_column > cell.last_column || cell.last_column >= sheet->column_widths.size()) std::abort();
    }
  } else if (sheet.error().kind != quorvanta::core::ErrorKind::LimitsExceeded) {
    // Exceeding a limit is the one failure accepted for a page; an error of another kind aborts.
    std::abort();
  }
  return 0;
}
