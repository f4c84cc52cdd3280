// Page text through poppler's text extraction: characters in reading order,
// with origins, boxes and sizes in the page's own coordinates.
#include <Annot.h>
#include <PDFDoc.h>
#include <Page.h>
#include <TextOutputDev.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "compat/pdfium/pdfium_objects.h"

namespace qp = quorvanta::pdfium;

namespace {

bool kept_annotation(Annot* annot, void* use) {
  return qp::annotation_kept(annot, *static_cast<const qp::Annotations*>(use));
}

// The unit vector along the writing direction of a poppler rotation (0 to 3)
// on the displayed page, whose y axis points down.
void direction(int rotation, double& dx, double& dy) {
  static constexpr double table[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
  const int r = rotation & 3;
  dx = table[r][0];
  dy = table[r][1];
}

// Displayed-page point along and across a word's line.
qp::UserPoint on_line(const qp::DisplayToUser& to_user, int rotation, double along, double across) {
  return (rotation & 1) ? to_user.point(across, along) : to_user.point(along, across);
}

void set_box(const qp::DisplayToUser& to_user, qp::TextChar& ch, double x0, double y0, double x1, double y1) {
  const qp::UserPoint a = to_user.point(x0, y0);
  const qp::UserPoint b = to_user.point(x1, y1);
  ch.left = std::min(a.x, b.x);
  ch.right = std::max(a.x, b.x);
  ch.bottom = std::min(a.y, b.y);
  ch.top = std::max(a.y, b.y);
}

class Collector {
 public:
  Collector(const qp::DisplayToUser& to_user, std::vector<qp::TextChar>& out) : page_(to_user), out_(out) {}

  void word(const TextWord& w, const TextWord* next_in_line) {
    const int rotation = w.getRotation();
    double dx, dy;
    direction(rotation, dx, dy);
    const qp::UserPoint along = page_.vector(dx, dy);
    const double norm = std::hypot(along.x, along.y);
    const double cos = norm > 0 ? along.x / norm : 1;
    const double sin = norm > 0 ? along.y / norm : 0;
    const double base = w.getBaseline();
    for (int i = 0; i < w.getLength(); ++i) {
      qp::TextChar ch;
      ch.code = *w.getChar(i);
      ch.origin = on_line(page_, rotation, w.getEdge(i), base);
      double x0, y0, x1, y1;
      w.getCharBBox(i, &x0, &y0, &x1, &y1);
      set_box(page_, ch, x0, y0, x1, y1);
      ch.font_size = w.getFontSize();
      ch.cos = cos;
      ch.sin = sin;
      out_.push_back(ch);
    }
    if (w.getLength() == 0) return;
    last_ = out_.back();
    last_.origin = on_line(page_, rotation, w.getEdge(w.getLength()), base);
    // poppler splits a line into words wherever the font or the direction
    // changes, or a glyph stands apart, and says which of those gaps are the
    // spaces between words; a word it split without one goes on unbroken
    // ("retur" and "ns" in a tightly kerned line).
    if (next_in_line == nullptr || !w.hasSpaceAfter()) return;
    // A space between two words of a line, covering the gap between them.
    qp::TextChar space = last_;
    space.code = ' ';
    space.generated = true;
    double x0, y0, x1, y1;
    w.getBBox(&x0, &y0, &x1, &y1);
    const double from = w.getEdge(w.getLength());
    const double to = next_in_line->getEdge(0);
    if (rotation & 1)
      set_box(page_, space, x0, from, x1, to);
    else
      set_box(page_, space, from, y0, to, y1);
    out_.push_back(space);
  }

  void line_break() {
    if (out_.empty() || out_.back().generated) return;
    for (unsigned int code : {0x0Du, 0x0Au}) {
      qp::TextChar ch = last_;
      ch.code = code;
      ch.generated = true;
      ch.left = ch.right = ch.origin.x;
      ch.bottom = ch.top = ch.origin.y;
      out_.push_back(ch);
    }
  }

  void finish() {
    while (!out_.empty() && out_.back().generated) out_.pop_back();
  }

 private:
  const qp::DisplayToUser& page_;
  std::vector<qp::TextChar>& out_;
  qp::TextChar last_;
};

// The character list of the last closed text page of this thread, kept for the
// next page: a fresh list per page grows through several large allocations
// whose release hands the memory back to the system, only for the next page
// to fault it in again.
constexpr std::size_t kKeptCharCapacity = std::size_t{1} << 16;
thread_local std::vector<qp::TextChar> kept_chars;

std::vector<qp::TextChar> take_kept_chars() {
  std::vector<qp::TextChar> chars = std::move(kept_chars);
  kept_chars = {};
  chars.clear();
  return chars;
}

void keep_chars(std::vector<qp::TextChar>&& chars) {
  if (chars.capacity() > kKeptCharCapacity || chars.capacity() <= kept_chars.capacity()) return;
  kept_chars = std::move(chars);
}

// The characters of page `number` (1-based) of `doc` in reading order, into
// `chars`, with the text of the annotations `use` keeps; false when poppler
// gives no text or `owner`'s stop check ended the reading.
bool page_characters(PDFDoc& doc, int number, qp::Annotations use, const fpdf_document_t__& owner,
                     std::vector<qp::TextChar>& chars) {
  ::Page* page = doc.getPage(number);
  if (page == nullptr) return false;
  const qp::DisplayToUser to_user = qp::display_to_user(*page);
  TextOutputDev device(nullptr, false, 0, false, false);
  if (!device.isOk()) return false;
  void* stop_data = const_cast<fpdf_document_t__*>(&owner);
  doc.displayPage(&device, number, 72.0, 72.0, 0, false, true, false, owner.stop ? qp::stop_requested : nullptr,
                  stop_data, kept_annotation, &use);
  TextPage* text = device.takeText();
  if (text == nullptr) return false;
  if (owner.stopped()) {
    text->decRefCnt();
    return false;
  }
  try {
    Collector collect(to_user, chars);
    for (const TextFlow* flow = text->getFlows(); flow; flow = flow->getNext())
      for (const TextBlock* block = flow->getBlocks(); block; block = block->getNext())
        for (const TextLine* line = block->getLines(); line; line = line->getNext()) {
          for (const TextWord* w = line->getWords(); w; w = w->getNext()) collect.word(*w, w->getNext());
          collect.line_break();
        }
    collect.finish();
  } catch (...) {
    text->decRefCnt();
    throw;
  }
  text->decRefCnt();
  return true;
}

}  // namespace

namespace quorvanta::pdfium {

// Makes page texts ahead of the caller on a thread of its own, over a private
// copy of the document read from the same bytes. The thread never starts on
// the page after the one last asked for, which the caller makes itself when
// it was not made before; beyond it the thread takes the pages in order, up
// to kWindow pages nobody has asked for yet. So the two share the pages by
// their speed: the caller, which also works on each page it gets, makes
// fewer. Page texts depend only on the bytes, so the copy gives each page
// the very characters the document itself would; once either of the two has
// had to rebuild its cross-reference table that no longer holds, and the
// copy's pages are no longer used.
class TextAhead {
 public:
  explicit TextAhead(fpdf_document_t__& owner) : owner_(owner), pages_(owner.doc->getNumPages()) {}

  ~TextAhead() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    room_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  TextAhead(const TextAhead&) = delete;
  TextAhead& operator=(const TextAhead&) = delete;

  // The characters of page `number` with the annotations `use` keeps when
  // the thread made them so; otherwise none, for the caller to make. A page
  // taken leaves `spare`, an emptied list, for the thread to fill again.
  std::optional<std::vector<TextChar>> take(int number, Annotations use, std::vector<TextChar>&& spare) {
    std::unique_lock lock(mutex_);
    if (!usable_) return std::nullopt;
    asked_ = number;
    while (!made_.empty() && made_.front().number < number) made_.pop_front();
    if (making_ == number) {
      waiting_ = true;
      made_ready_.wait(lock, [&] { return making_ != number; });
      waiting_ = false;
    }
    if (!made_.empty() && made_.front().number == number) {
      Made page = std::move(made_.front());
      made_.pop_front();
      if (spare.capacity() > 0 && spares_.size() <= static_cast<std::size_t>(kWindow)) {
        spares_.push_back(std::move(spare));
      }
      room_.notify_one();
      if (!page.ok || page.use != use || copy_reconstructed_ || owner_.reconstructed) return std::nullopt;
      return std::move(page.chars);
    }
    if (owner_.reconstructed || copy_reconstructed_) {
      usable_ = false;
      made_.clear();
      room_.notify_one();
      return std::nullopt;
    }
    // Asked for a page behind the thread: it starts again from there.
    if (next_ > number + 2 * kWindow + 2) {
      made_.clear();
      next_ = number + 2;
      ++restarts_;
    }
    if (!thread_.joinable() && number < pages_) {
      try {
        thread_ = std::thread([this] { run(); });
      } catch (...) {
        usable_ = false;
      }
    }
    room_.notify_one();
    return std::nullopt;
  }

 private:
  static constexpr int kWindow = 4;

  struct Made {
    int number = 0;
    bool ok = false;
    Annotations use = Annotations::None;
    std::vector<TextChar> chars;
  };

  // The page the thread makes next: never the one after the page last
  // asked for.
  int candidate() const { return std::max(next_, asked_ + 2); }

  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      room_.wait(lock, [&] {
        return stop_ || (usable_ && candidate() <= pages_ && made_.size() < static_cast<std::size_t>(kWindow));
      });
      if (stop_) return;
      const int number = making_ = candidate();
      next_ = number + 1;
      const unsigned restarts = restarts_;
      Made page;
      page.number = number;
      // Pages ahead are flattened as the caller flattened its last one.
      page.use = static_cast<Annotations>(owner_.last_flattening.load());
      if (!spares_.empty()) {
        page.chars = std::move(spares_.back());
        spares_.pop_back();
      }
      lock.unlock();
      try {
        if (!copy_) {
          copy_ = open_document(owner_.data, owner_.size, owner_.password, copy_reconstructed_);
          if (!copy_->isOk() || copy_->getNumPages() != pages_) copy_reconstructed_ = true;
        }
        page.ok = !copy_reconstructed_ && page_characters(*copy_, number, page.use, owner_, page.chars);
      } catch (...) {
        page.ok = false;
      }
      lock.lock();
      making_ = 0;
      // A page the caller has gone past, or asked for again from behind, is
      // no longer wanted.
      if (restarts == restarts_ && number >= asked_ && (made_.empty() || made_.back().number < number)) {
        made_.push_back(std::move(page));
      }
      if (waiting_) made_ready_.notify_all();
    }
  }

  fpdf_document_t__& owner_;
  const int pages_;
  std::unique_ptr<PDFDoc> copy_;  // used by the thread only
  std::atomic<bool> copy_reconstructed_{false};
  std::mutex mutex_;
  std::condition_variable room_;        // the thread waits for work
  std::condition_variable made_ready_;  // the caller waits for the page in the making
  bool stop_ = false;
  bool usable_ = true;
  bool waiting_ = false;
  int asked_ = 0;   // the page number last asked for
  int next_ = 2;    // the page number after the last one the thread took
  int making_ = 0;  // the page number it is making; 0 for none
  unsigned restarts_ = 0;
  std::deque<Made> made_;
  std::vector<std::vector<TextChar>> spares_;
  std::thread thread_;
};

void TextAheadStop::operator()(TextAhead* ahead) const { delete ahead; }

}  // namespace quorvanta::pdfium

namespace {

const qp::TextChar* char_at(FPDF_TEXTPAGE text_page, int index) {
  if (text_page == nullptr || index < 0 || static_cast<size_t>(index) >= text_page->chars.size()) return nullptr;
  return &text_page->chars[static_cast<size_t>(index)];
}

// The UTF-16 text of the characters within a rectangle of the page's own
// space, appended to units.
void gather_bounded_text(const std::vector<qp::TextChar>& chars, double left, double top, double right,
                         double bottom, std::vector<unsigned short>& units) {
  const double x0 = std::min(left, right), x1 = std::max(left, right);
  const double y0 = std::min(top, bottom), y1 = std::max(top, bottom);
  auto inside = [&](const qp::TextChar& ch) {
    const double cx = (ch.left + ch.right) / 2, cy = (ch.bottom + ch.top) / 2;
    return cx >= x0 && cx <= x1 && cy >= y0 && cy <= y1;
  };
  // A real character counts when its box's centre lies in the rectangle; a
  // generated space or line break when real characters of the rectangle
  // come before it, since the last one kept, and the real character after it
  // lies in the rectangle too: a line whose last glyph stands outside still
  // ends where the next one starts.
  bool previous_in = false;
  size_t i = 0;
  while (i < chars.size()) {
    if (!chars[i].generated) {
      if (inside(chars[i])) {
        previous_in = true;
        const unsigned int code = chars[i].code;
        if (code > 0xFFFF && code <= 0x10FFFF) {
          units.push_back(static_cast<unsigned short>(0xD800 + ((code - 0x10000) >> 10)));
          units.push_back(static_cast<unsigned short>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else {
          units.push_back(static_cast<unsigned short>(code <= 0xFFFF ? code : 0xFFFD));
        }
      }
      ++i;
      continue;
    }
    size_t end = i;
    while (end < chars.size() && chars[end].generated) ++end;
    if (previous_in && end < chars.size() && inside(chars[end])) {
      for (size_t k = i; k < end; ++k) units.push_back(static_cast<unsigned short>(chars[k].code));
      previous_in = false;
    }
    i = end;
  }
}

}  // namespace

extern "C" {

FPDF_TEXTPAGE FPDFText_LoadPage(FPDF_PAGE page) {
  if (page == nullptr) return nullptr;
  try {
    fpdf_document_t__& document = *page->document;
    auto result = std::make_unique<fpdf_textpage_t__>();
    std::vector<qp::TextChar> kept = take_kept_chars();
    if (!document.text_ahead && document.doc->getNumPages() > 1) document.text_ahead.reset(new qp::TextAhead(document));
    if (qp::TextAhead* ahead = document.text_ahead.get()) {
      // Only a page taken moves the kept list on to the thread.
      if (auto made = ahead->take(page->number, page->annotations(), std::move(kept))) {
        result->chars = std::move(*made);
        return result.release();
      }
    }
    result->chars = std::move(kept);
    if (!page_characters(*document.doc, page->number, page->annotations(), document, result->chars)) return nullptr;
    return result.release();
  } catch (...) {
    return nullptr;
  }
}

void FPDFText_ClosePage(FPDF_TEXTPAGE text_page) {
  if (text_page == nullptr) return;
  keep_chars(std::move(text_page->chars));
  delete text_page;
}

int FPDFText_CountChars(FPDF_TEXTPAGE text_page) {
  if (text_page == nullptr) return -1;
  return static_cast<int>(std::min<size_t>(text_page->chars.size(), std::numeric_limits<int>::max()));
}

unsigned int FPDFText_GetUnicode(FPDF_TEXTPAGE text_page, int index) {
  const qp::TextChar* ch = char_at(text_page, index);
  return ch ? ch->code : 0;
}

FPDF_BOOL FPDFText_GetCharOrigin(FPDF_TEXTPAGE text_page, int index, double* x, double* y) {
  const qp::TextChar* ch = char_at(text_page, index);
  if (ch == nullptr || x == nullptr || y == nullptr) return 0;
  *x = ch->origin.x;
  *y = ch->origin.y;
  return 1;
}

FPDF_BOOL FPDFText_GetCharBox(FPDF_TEXTPAGE text_page, int index, double* left, double* right, double* bottom,
                              double* top) {
  const qp::TextChar* ch = char_at(text_page, index);
  if (ch == nullptr || left == nullptr || right == nullptr || bottom == nullptr || top == nullptr) return 0;
  *left = ch->left;
  *right = ch->right;
  *bottom = ch->bottom;
  *top = ch->top;
  return 1;
}

// The size the character is seen at on the page: the font size with the text
// and page matrices applied.
double FPDFText_GetFontSize(FPDF_TEXTPAGE text_page, int index) {
  const qp::TextChar* ch = char_at(text_page, index);
  return ch ? ch->font_size : 0;
}

// The writing direction as a unit rotation, placed at the origin. Together
// with the effective size from FPDFText_GetFontSize, size x d is the upright
// size of level text and at most 0 for text turned by 90 degrees or more.
FPDF_BOOL FPDFText_GetMatrix(FPDF_TEXTPAGE text_page, int index, FS_MATRIX* matrix) {
  const qp::TextChar* ch = char_at(text_page, index);
  if (ch == nullptr || matrix == nullptr) return 0;
  matrix->a = static_cast<float>(ch->cos);
  matrix->b = static_cast<float>(ch->sin);
  matrix->c = static_cast<float>(-ch->sin);
  matrix->d = static_cast<float>(ch->cos);
  matrix->e = static_cast<float>(ch->origin.x);
  matrix->f = static_cast<float>(ch->origin.y);
  return 1;
}

int FPDFText_GetBoundedText(FPDF_TEXTPAGE text_page, double left, double top, double right, double bottom,
                            unsigned short* buffer, int buflen) {
  if (text_page == nullptr) return 0;
  try {
    // Callers ask for the length first and then for the text of the same
    // rectangle: the second call copies what the first one gathered.
    auto& cache = text_page->bounded;
    const bool cached = cache.valid && cache.left == left && cache.top == top && cache.right == right &&
                        cache.bottom == bottom;
    if (!cached) {
      cache.valid = false;
      cache.units.clear();
      gather_bounded_text(text_page->chars, left, top, right, bottom, cache.units);
      cache.left = left;
      cache.top = top;
      cache.right = right;
      cache.bottom = bottom;
      cache.valid = true;
    }
    const std::vector<unsigned short>& units = cache.units;
    const int needed = static_cast<int>(std::min<size_t>(units.size(), std::numeric_limits<int>::max()));
    if (buffer == nullptr || buflen <= 0) return needed;
    const int written = std::min(needed, buflen);
    std::copy_n(units.begin(), written, buffer);
    return written;
  } catch (...) {
    return 0;
  }
}

}  // extern "C"
