/*
 * Reads a window's pixels from the X server, writes them as PNG, and judges such pictures by
 * colour and by the text that tesseract finds. Saving goes through window_pixels, which checks the
 * layout before a QImage is filled. Reading goes from shot_reads to shot_words, which flattens
 * transparency, makes the picture grey with dark text on light, enlarges it and hands two variants
 * to read_words. The checks work from the file on disk, so a shot has to be saved first.
 */
#include "tests/support/window_shot.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <unordered_set>

#include "tests/support/shell.h"

namespace quorvanta::testing {
namespace {

// xcb hands out replies from malloc and leaves them to the caller, so they must go back through
// free, not delete.
template <class T>
struct FreeDeleter {
  void operator()(T* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter<T>>;

}  // namespace

std::expected<WindowPixels, std::string> window_pixels(xcb_connection_t* c, xcb_window_t window) {
  Reply<xcb_get_geometry_reply_t> geometry(
      xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
  if (!geometry) return std::unexpected(std::string("the window is gone"));
  // The copying code relies on four bytes per pixel, which these two depths normally have; the
  // stride check below catches a server that packs them otherwise.
  if (geometry->depth != 24 && geometry->depth != 32) {
    return std::unexpected("a window of depth " + std::to_string(geometry->depth) +
                           " cannot be read");
  }
  xcb_generic_error_t* error = nullptr;
  // The mask ~0u asks for all planes. On failure the reply is null and the error is filled in, and
  // that error is the caller's to free.
  Reply<xcb_get_image_reply_t> image(xcb_get_image_reply(
      c,
      xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, geometry->width, geometry->height,
                    ~0u),
      &error));
  if (error != nullptr) {
    const int code = error->error_code;
    std::free(error);
    return std::unexpected("the server refused the window's pixels (error " + std::to_string(code) +
                           "); is it mapped?");
  }
  // A height of zero must be turned away here, because the stride is found by dividing by it.
  if (!image || geometry->height == 0) return std::unexpected(std::string("the server sent no pixels"));
  WindowPixels pixels;
  pixels.width = geometry->width;
  pixels.height = geometry->height;
  pixels.depth = geometry->depth;
  const auto length = static_cast<std::size_t>(xcb_get_image_data_length(image.get()));
  // The reply has no stride field, so it is worked out from the length: 1,920,000 bytes for 800 by
  // 600 give 3200 bytes a row, just the 800 * 4 needed. A larger stride means padding and is
  // accepted.
  pixels.stride = length / static_cast<std::size_t>(pixels.height);
  if (pixels.stride < static_cast<std::size_t>(pixels.width) * 4) {
    return std::unexpected(std::string("the server sent pixels in an unknown layout"));
  }
  // The data lies inside the reply, which is freed on return, so it is copied out.
  pixels.bytes.assign(reinterpret_cast<const char*>(xcb_get_image_data(image.get())), length);
  return pixels;
}

std::expected<void, std::string> save_window_png(xcb_connection_t* c, xcb_window_t window,
                                                 const std::filesystem::path& png) {
  auto pixels = window_pixels(c, window);
  if (!pixels) return std::unexpected(pixels.error());
  // 24- and 32-bit visuals come as 32-bit words, 0xAARRGGBB in the host's
  // order on the little-endian servers tests run.
  QImage picture(pixels->width, pixels->height,
                 pixels->depth == 32 ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
  // Rows are copied one at a time because the server's stride may hold padding that QImage's rows
  // do not have.
  for (int y = 0; y < pixels->height; ++y) {
    std::memcpy(picture.scanLine(y), pixels->bytes.data() + pixels->stride * static_cast<std::size_t>(y),
                static_cast<std::size_t>(pixels->width) * 4);
  }
  std::error_code ec;
  // The error code is not looked at: if the folder could not be made, the save below fails and
  // reports it.
  if (png.has_parent_path()) std::filesystem::create_directories(png.parent_path(), ec);
  if (!picture.save(QString::fromStdString(png.string()), "PNG")) {
    return std::unexpected("could not write " + png.string());
  }
  return {};
}

std::size_t png_colour_count(const std::filesystem::path& png, std::size_t enough) {
  const QImage picture(QString::fromStdString(png.string()));
  if (picture.isNull()) return 0;
  std::unordered_set<QRgb> colours;
  // Both loops test the limit, so counting stops at the very pixel that brings the set to
  // `enough`, and a colourful picture costs little.
  for (int y = 0; y < picture.height() && colours.size() < enough; ++y) {
    for (int x = 0; x < picture.width() && colours.size() < enough; ++x) {
      colours.insert(picture.pixel(x, y));
    }
  }
  return colours.size();
}

std::optional<std::string> shot_appearance_problem(const std::filesystem::path& png, bool dark) {
  // An unreadable file counts 0 colours and is reported as blank too, so the pixel below is read
  // from a picture that loaded.
  if (png_colour_count(png) <= 1) return png.string() + " is blank";
  const QImage image(QString::fromStdString(png.string()));
  const int background = qGray(image.pixel(image.width() - 4, image.height() - 4));
  // The bounds leave a gap: a dark shot needs a grey below 80 and a light one above 200, so a
  // middle grey such as 128 fails for both.
  if (dark ? background >= 80 : background <= 200) {
    return png.string() + ": background grey " + std::to_string(background) + " in the " + (dark ? "dark" : "light") +
           " appearance";
  }
  return std::nullopt;
}

namespace {

// The words of one reading of a prepared picture, placed back by `scale`.
std::vector<ShotWord> read_words(const QImage& picture, const std::filesystem::path& read, int scale) {
  if (!picture.save(QString::fromStdString(read.string()), "PNG")) return {};
  // Sparse text: an interface is labels and buttons more than paragraphs.
  const std::optional<std::string> tsv = shell("tesseract " + quoted(read) + " - --psm 11 tsv 2>/dev/null");
  std::filesystem::remove(read);
  if (!tsv) return {};
  // level page block paragraph line word left top width height confidence text
  std::vector<ShotWord> words;
  std::istringstream lines(*tsv);
  std::string line;
  std::getline(lines, line);  // the header
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::vector<std::string> cells;
    for (std::string cell; std::getline(fields, cell, '\t');) cells.push_back(cell);
    // Level 5 rows are single words; the others describe pages, blocks, paragraphs and lines. A
    // row with an empty last field splits into 11 cells and is dropped by the size test.
    if (cells.size() < 12 || cells[0] != "5" || cells[11].empty()) continue;
    const int left = std::atoi(cells[6].c_str()), top = std::atoi(cells[7].c_str());
    const int width = std::atoi(cells[8].c_str()), height = std::atoi(cells[9].c_str());
    // The middle is taken in the enlarged picture and then divided: left 300 and width 90 at scale
    // 3 give (300 + 45) / 3 = 115.
    words.push_back(ShotWord{cells[11], (left + width / 2) / scale, (top + height / 2) / scale});
  }
  return words;
}

}  // namespace

namespace {

// A translucent window (the progress window's rounded card) as it shows on
// the screen: its see-through pixels over a plain backdrop of its own
// shade, light under a light card and dark under a dark one. Dropping the
// alpha instead keeps whatever colour the see-through pixels carry.
QImage over_own_backdrop(const QImage& shot) {
  // A picture that failed to load has no alpha channel either, so it passes through and is caught
  // by the null test in shot_words.
  if (!shot.hasAlphaChannel()) return shot;
  // This format stores colours not multiplied by alpha, one QRgb per pixel, which the row cast
  // below needs.
  const QImage argb = shot.convertToFormat(QImage::Format_ARGB32);
  long long sum = 0, count = 0;
  for (int y = 0; y < argb.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
    for (int x = 0; x < argb.width(); ++x) {
      // Partly transparent pixels, such as shadows and rounded edges, have no say in whether the
      // card is light or dark.
      if (qAlpha(row[x]) < 255) continue;
      sum += qGray(row[x]);
      ++count;
    }
  }
  QImage flat(argb.size(), QImage::Format_RGB32);
  // Comparing the sum with 128 * count tests the average without dividing, so a picture with no
  // opaque pixel is no special case and gets white.
  flat.fill(count > 0 && sum < 128 * count ? Qt::black : Qt::white);
  QPainter painter(&flat);
  painter.drawImage(0, 0, argb);
  painter.end();
  return flat;
}

}  // namespace

std::vector<ShotWord> shot_words(const std::filesystem::path& png) {
  QImage grey =
      over_own_backdrop(QImage(QString::fromStdString(png.string()))).convertToFormat(QImage::Format_Grayscale8);
  if (grey.isNull()) return {};
  long long sum = 0;
  for (int y = 0; y < grey.height(); ++y) {
    const uchar* row = grey.constScanLine(y);
    for (int x = 0; x < grey.width(); ++x) sum += row[x];
  }
  // An average grey below 128 marks a dark picture; inverting it gives both readings dark text on
  // a light ground.
  if (sum < 128LL * grey.width() * grey.height()) grey.invertPixels();
  constexpr int kScale = 3;
  const QImage plain = grey.scaled(grey.size() * kScale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  // The contrast raised (a fifth of the range cut at each end): labels on
  // coloured buttons read in one reading or the other.
  QImage raised = plain;
  for (int y = 0; y < raised.height(); ++y) {
    uchar* row = raised.scanLine(y);
    // 51 maps to 0, 204 to 255, and 128 stays (77 * 255) / 153 = 128. The clamp must come before
    // the cast, or values outside that range would wrap round.
    for (int x = 0; x < raised.width(); ++x) row[x] = static_cast<uchar>(std::clamp((row[x] - 51) * 255 / 153, 0, 255));
  }
  // Both readings can use this one name because read_words removes the file before the next
  // begins.
  const std::filesystem::path read = png.string() + ".read.png";
  std::vector<ShotWord> words = read_words(plain, read, kScale);
  for (ShotWord& word : read_words(raised, read, kScale)) words.push_back(std::move(word));
  return words;
}

namespace {

// A word without the punctuation that a sentence puts around it.
std::string_view bare_word(std::string_view word) {
  constexpr std::string_view kPunctuation = ".,;:!?\"'()";
  const std::size_t first = word.find_first_not_of(kPunctuation);
  // A word made up of punctuation alone is kept whole, so it can still match itself.
  if (first == std::string_view::npos) return word;
  // For "Done." in double quotes, first is 1 and the last kept index is 4, so the length is 4 - 1
  // + 1 = 4.
  return word.substr(first, word.find_last_not_of(kPunctuation) - first + 1);
}

}  // namespace

bool shot_reads(const std::filesystem::path& png, std::string_view phrase) {
  std::vector<std::string> wanted;
  std::istringstream split{std::string(phrase)};
  for (std::string word; split >> word;) wanted.push_back(word);
  const std::vector<ShotWord> words = shot_words(png);
  // Adding to start, not subtracting from words.size(), keeps the unsigned bound right when fewer
  // words were read than wanted. The comparison below respects case.
  for (std::size_t start = 0; start + wanted.size() <= words.size(); ++start) {
    bool all = true;
    for (std::size_t k = 0; k < wanted.size() && all; ++k) {
      all = bare_word(words[start + k].text) == bare_word(wanted[k]);
    }
    if (all) return true;
  }
  return false;
}

}  // namespace quorvanta::testing
