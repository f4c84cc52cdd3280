// vision-cli: cuts the salient object out of one picture.
//
//   vision-cli birefnet -m MODEL -i INPUT.png -o MASK.png [-b cpu]
//
// INPUT.png is an 8-bit RGB PNG of at most 2048 pixels a side. The model (an
// ISNet graph in ONNX form, fp32) sees it at 1024 × 1024, normalised to
// x / 255 − 0.5; its first output is stretched to 0..1 (min-max), values
// within 1/128 of either end are snapped to it (the model leaves a faint haze
// of a few hundredths of a percent over plain backgrounds, which would
// otherwise stay as barely visible alpha), scaled back to the input's size
// and written as an 8-bit grey PNG into MASK.png, which
// the caller has created (it is truncated, never created here). Brighter
// means foreground. On success it prints "- device: CPU - OpenCV DNN" and
// exits 0; on failure it prints one line to standard error and exits 1 (a
// failed allocation says "memory allocation failed").
#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Upper bound for each side of the input. It keeps the pixel buffer at 2048 × 2048 × 3 =
// 12,582,912 bytes or less, and it lets the sides be cast to int for OpenCV without loss.
constexpr std::uint32_t kMaxSide = 2048;
constexpr int kModelSide = 1024;
// Ceiling on the memory libpng may allocate for a single chunk, so a small file cannot expand into
// a huge allocation while its header is read.
constexpr png_alloc_size_t kMaxChunkBytes = 8 * 1024 * 1024;
// At 8 bits this is 255 / 128 ≈ 1.99, so the grey levels 1 and 254 never appear in a mask: what
// would round to them becomes 0 or 255.
constexpr float kSnap = 1.0F / 128.0F;

// An error whose text is already fit for the user. It derives from std::exception, so the last
// handler in main prints it as it stands.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Arguments {
  std::string model;
  std::string input;
  std::string output;
};

// Reads flag and value pairs after the subcommand. A repeated flag overwrites the earlier value,
// and an empty value counts as a missing one because the final check only looks for empty strings.
Arguments parse_arguments(int argc, char** argv) {
  if (argc < 2 || std::string_view(argv[1]) != "birefnet") throw Failure("usage: vision-cli birefnet -m MODEL -i INPUT -o MASK [-b cpu]");
  Arguments args;
  for (int i = 2; i < argc; i += 2) {
    const std::string_view flag = argv[i];
    if (i + 1 >= argc) throw Failure("missing value after " + std::string(flag));
    const char* value = argv[i + 1];
    if (flag == "-m") {
      args.model = value;
    } else if (flag == "-i") {
      args.input = value;
    } else if (flag == "-o") {
      args.output = value;
    } else if (flag == "-b") {
      // The device is checked and then dropped: run selects the CPU whether or not -b was given.
      if (std::string_view(value) != "cpu") throw Failure("unknown device " + std::string(value));
    } else {
      throw Failure("unknown option " + std::string(flag));
    }
  }
  if (args.model.empty() || args.input.empty() || args.output.empty()) throw Failure("-m, -i and -o are required");
  return args;
}

// Owns one stdio stream and closes it on every way out of a scope, including a thrown Failure.
// Copying is deleted because two owners would close the same stream twice.
class File {
 public:
  File(const std::string& path, const char* mode) : file_(std::fopen(path.c_str(), mode)) {
    if (file_ == nullptr) throw Failure(path + ": " + std::strerror(errno));
  }
  explicit File(std::FILE* file) : file_(file) {}
  ~File() {
    if (file_ != nullptr) std::fclose(file_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  std::FILE* get() const { return file_; }
  // Closes early so that an error can be reported, which the destructor cannot do. The member is
  // cleared before fclose because the stream is gone even when fclose fails, and the destructor
  // must not close it again.
  void close(const std::string& path) {
    std::FILE* file = file_;
    file_ = nullptr;
    if (std::fclose(file) != 0) throw Failure(path + ": " + std::strerror(errno));
  }

 private:
  std::FILE* file_;
};

// Holds the text of a libpng error across the long jump. It is a plain array, so filling it needs
// no allocation and leaves nothing to destroy.
struct PngMessage {
  char text[256] = {};
};

// libpng's error callback. It must not return, so it stores the text, cut to 255 characters if
// longer, and jumps to the setjmp most recently armed for this struct. The caller there sees false
// and can fetch the text through message().
void png_fail(png_structp png, png_const_charp message) {
  auto* slot = static_cast<PngMessage*>(png_get_error_ptr(png));
  std::snprintf(slot->text, sizeof slot->text, "%s", message);
  png_longjmp(png, 1);
}

// Warnings are dropped: decoding goes on, and standard error keeps to the single line that main
// prints.
void png_warn(png_structp, png_const_charp) {}

struct RgbImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// The libpng calls that may long-jump live in functions of their own with
// plain locals only; each answers false after a libpng error.
bool png_read_header(png_structp png, png_infop info, std::FILE* file) {
  // Each helper arms its own jump point, because one set in a function that has already returned
  // can no longer be jumped to.
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  // Both limits have to be in place before png_read_info, which is where the header is parsed and
  // the chunks ahead of the pixels are loaded.
  png_set_user_limits(png, kMaxSide, kMaxSide);
  png_set_chunk_malloc_max(png, kMaxChunkBytes);
  png_init_io(png, file);
  png_read_info(png, info);
  return true;
}

bool png_read_pixels(png_structp png, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_read_image(png, rows);
  // Reads on to the end chunk, so a file that is cut off or damaged after its last row is still
  // refused.
  png_read_end(png, nullptr);
  return true;
}

bool png_write_grey(png_structp png, png_infop info, std::FILE* file, png_bytepp rows, std::uint32_t width,
                    std::uint32_t height) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

class PngReader {
 public:
  PngReader() : png_(png_create_read_struct(PNG_LIBPNG_VER_STRING, &message_, png_fail, png_warn)) {
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
    // One test covers both failures, since info_ stays null when the read struct itself could not
    // be made.
    if (info_ == nullptr) throw std::bad_alloc();
  }
  ~PngReader() { png_destroy_read_struct(&png_, &info_, nullptr); }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;
  png_structp png() const { return png_; }
  png_infop info() const { return info_; }
  const char* message() const { return message_.text; }

 private:
  // Declared before png_ so that it is already constructed when its address goes to libpng. libpng
  // keeps that address, which is one more reason why the object cannot be copied.
  PngMessage message_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

class PngWriter {
 public:
  PngWriter() : png_(png_create_write_struct(PNG_LIBPNG_VER_STRING, &message_, png_fail, png_warn)) {
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
    if (info_ == nullptr) throw std::bad_alloc();
  }
  ~PngWriter() { png_destroy_write_struct(&png_, &info_); }
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;
  png_structp png() const { return png_; }
  png_infop info() const { return info_; }
  const char* message() const { return message_.text; }

 private:
  PngMessage message_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

// Decodes in two stages: the header first, so format and size are known before memory is taken,
// then all rows straight into one packed buffer.
RgbImage read_input(const std::string& path) {
  File file(path, "rb");
  PngReader reader;
  if (!png_read_header(reader.png(), reader.info(), file.get())) throw Failure(path + ": " + reader.message());
  png_structp png = reader.png();
  png_infop info = reader.info();
  // No libpng conversions are requested, so the rows arrive exactly as stored. The buffer below
  // relies on this: three bytes a pixel, no alpha, no palette and no interlace passes.
  if (png_get_color_type(png, info) != PNG_COLOR_TYPE_RGB || png_get_bit_depth(png, info) != 8 ||
      png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
    throw Failure(path + ": not an 8-bit RGB PNG");
  }
  RgbImage image;
  image.width = png_get_image_width(png, info);
  image.height = png_get_image_height(png, info);
  image.pixels.resize(std::size_t{image.width} * image.height * 3);
  std::vector<png_bytep> rows(image.height);
  // Each pointer marks the start of a row inside the same buffer. For a picture 100 pixels wide,
  // row 2 starts at byte 600.
  for (std::uint32_t y = 0; y < image.height; ++y) rows[y] = image.pixels.data() + std::size_t{y} * image.width * 3;
  if (!png_read_pixels(png, rows.data())) throw Failure(path + ": " + reader.message());
  return image;
}

void write_mask(const std::string& path, std::vector<std::uint8_t>& grey, std::uint32_t width,
                std::uint32_t height) {
  // The caller made the file; it is only truncated and filled.
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
  // Without O_CREAT a missing file ends here, and O_NOFOLLOW makes open fail when the last path
  // component is a symbolic link.
  if (fd < 0) throw Failure(path + ": " + std::strerror(errno));
  std::FILE* stream = ::fdopen(fd, "wb");
  if (stream == nullptr) {
    ::close(fd);
    throw Failure(path + ": " + std::strerror(errno));
  }
  // From here the stream, and the descriptor under it, belong to file, so the throws below need no
  // manual close.
  File file(stream);
  PngWriter writer;
  std::vector<png_bytep> rows(height);
  for (std::uint32_t y = 0; y < height; ++y) rows[y] = grey.data() + std::size_t{y} * width;
  if (!png_write_grey(writer.png(), writer.info(), file.get(), rows.data(), width, height)) {
    throw Failure(path + ": " + writer.message());
  }
  // The order matters: fflush hands stdio's buffer to the kernel, and only then can fsync push the
  // whole picture to storage.
  if (std::fflush(file.get()) != 0 || ::fsync(::fileno(file.get())) != 0) throw Failure(path + ": " + std::strerror(errno));
  file.close(path);
}

// The model's square output, min-max stretched, sampled bilinearly at the
// input's pixel centres and rounded to 8 bits.
std::vector<std::uint8_t> mask_at_size(const cv::Mat& output, std::uint32_t width, std::uint32_t height) {
  const int side = output.size[2];
  const float* values = output.ptr<float>();
  const std::size_t count = static_cast<std::size_t>(side) * static_cast<std::size_t>(output.size[3]);
  const auto [low, high] = std::minmax_element(values, values + count);
  const float range = *high - *low;
  // A completely flat output has no range to stretch. The zero scale avoids dividing by zero and
  // yields an all-black mask.
  const float scale = range > 0.0F ? 1.0F / range : 0.0F;
  const int columns = output.size[3];
  std::vector<std::uint8_t> grey(std::size_t{width} * height);
  // Model cells per output pixel, separate for each axis, because the model saw the picture
  // stretched to a square whatever its proportions.
  const float fy = static_cast<float>(side) / static_cast<float>(height);
  const float fx = static_cast<float>(columns) / static_cast<float>(width);
  for (std::uint32_t y = 0; y < height; ++y) {
    // The half-pixel shifts line up pixel centres. With 1024 model rows and height 2048, fy is
    // 0.5: row 0 gives −0.25 and is clamped to 0, while row 1 gives 0.25, a blend of model rows 0
    // and 1 with weight 0.25 on the second.
    const float sy = std::clamp((static_cast<float>(y) + 0.5F) * fy - 0.5F, 0.0F, static_cast<float>(side - 1));
    const int y0 = static_cast<int>(sy);
    // At the last model row the lower neighbour is the row itself, so nothing is read past the
    // end.
    const int y1 = std::min(y0 + 1, side - 1);
    const float ty = sy - static_cast<float>(y0);
    for (std::uint32_t x = 0; x < width; ++x) {
      const float sx =
          std::clamp((static_cast<float>(x) + 0.5F) * fx - 0.5F, 0.0F, static_cast<float>(columns - 1));
      const int x0 = static_cast<int>(sx);
      const int x1 = std::min(x0 + 1, columns - 1);
      const float tx = sx - static_cast<float>(x0);
      const auto at = [&](int row, int column) { return (values[row * columns + column] - *low) * scale; };
      const float top = at(y0, x0) + (at(y0, x1) - at(y0, x0)) * tx;
      const float bottom = at(y1, x0) + (at(y1, x1) - at(y1, x0)) * tx;
      float value = top + (bottom - top) * ty;
      // Snapping comes after interpolation, so it acts on the final value of the pixel and not on
      // the model's cells.
      if (value < kSnap) value = 0.0F;
      if (value > 1.0F - kSnap) value = 1.0F;
      grey[std::size_t{y} * width + x] = static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0F, 1.0F) * 255.0F));
    }
  }
  return grey;
}

int run(int argc, char** argv) {
  const Arguments args = parse_arguments(argc, argv);
  const RgbImage image = read_input(args.input);
  // Wraps the decoded pixels without copying them, so image must outlive rgb. The const_cast is
  // there because this constructor takes a mutable pointer; the matrix is only read.
  const cv::Mat rgb(static_cast<int>(image.height), static_cast<int>(image.width), CV_8UC3,
                    const_cast<std::uint8_t*>(image.pixels.data()));
  // (x − 127.5) / 255 = x / 255 − 0.5; the pixels are RGB already.
  const cv::Mat blob = cv::dnn::blobFromImage(rgb, 1.0 / 255.0, cv::Size(kModelSide, kModelSide),
                                              cv::Scalar(127.5, 127.5, 127.5), false, false, CV_32F);
  cv::dnn::Net net = cv::dnn::readNetFromONNX(args.model);
  net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
  net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
  net.setInput(blob);
  const cv::Mat output = net.forward();
  // mask_at_size reads sizes 2 and 3 as rows and columns and the data as floats, so anything but a
  // single one-channel float map has to stop here.
  if (output.dims != 4 || output.size[0] != 1 || output.size[1] != 1 || output.size[2] < 1 || output.size[3] < 1 ||
      output.type() != CV_32F) {
    throw Failure("unexpected model output shape");
  }
  std::vector<std::uint8_t> mask = mask_at_size(output, image.width, image.height);
  write_mask(args.output, mask, image.width, image.height);
  // Printed only once the mask has been written, synced and closed, so a caller that sees this
  // line can read the file.
  std::printf("- device: CPU - OpenCV DNN\n");
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // The handlers go from specific to general: bad_alloc and cv::Exception both derive from
  // std::exception, and the last handler would catch them if it came first.
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("vision-cli: memory allocation failed\n", stderr);
  } catch (const cv::Exception& error) {
    // OpenCV reports its own failed allocations under this code, so they get the same wording as
    // bad_alloc.
    const bool memory = error.code == cv::Error::StsNoMem;
    std::fprintf(stderr, "vision-cli: %s\n", memory ? "memory allocation failed" : error.what());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vision-cli: %s\n", error.what());
  }
  return 1;
}
