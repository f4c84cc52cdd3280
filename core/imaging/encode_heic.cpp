// HEIC encoding through libheif's x265 encoder. libheif assembles the file in
// memory and hands it to our writer, which sends it through the bounded
// output (byte limit, deadline, cancellation).
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "core/imaging/codec_error.h"
#include "core/imaging/image_encoders.h"
#include "platform/heic/heif_library.h"

#if defined(__SANITIZE_ADDRESS__)
// Sanitizer builds: x265 keeps one block from its first encoder open until
// the process ends (it is freed only by x265_cleanup, which libheif never
// calls). Weak, so a program with suppressions of its own keeps them.
extern "C" __attribute__((weak, used, visibility("default"))) const char* __lsan_default_suppressions() {
  // LeakSanitizer matches this pattern against the module names in a leak's stack, so leaks
  // allocated through other libraries are still reported.
  return "leak:libx265.so\n";
}
// Suppressed leaks would otherwise be listed in a summary when the process exits.
extern "C" __attribute__((weak, used, visibility("default"))) const char* __lsan_default_options() {
  return "print_suppressions=0";
}
#endif

namespace quorvanta::core {

namespace {

using Context = std::unique_ptr<heif_context, void (*)(heif_context*)>;
using Encoder = std::unique_ptr<heif_encoder, void (*)(heif_encoder*)>;
using Image = std::unique_ptr<heif_image, void (*)(const heif_image*)>;

// Carries state through the C callback's void pointer. The heif_error that libheif passes back
// holds only codes and a message pointer, so the full IoError is parked in `failed` for
// encode_heic to pick up.
struct WriteTarget {
  BufferedOutput* out = nullptr;
  std::optional<IoError> failed;
};

// Called by libheif from heif_context_write with the assembled file. The returned messages are
// string literals because heif_error does not own its text, which has to outlive this call.
heif_error write_to_output(heif_context* /*ctx*/, const void* data, std::size_t size, void* userdata) {
  auto* target = static_cast<WriteTarget*>(userdata);
  auto written = target->out->write_all({static_cast<const std::uint8_t*>(data), size});
  if (!written) {
    target->failed = std::move(written).error();
    return {heif_error_Encoding_error, heif_suberror_Cannot_write_output_data, "writing the encoded image failed"};
  }
  return {heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// Covers both a null and an empty message, so the error text built from the result is never blank.
std::string message_of(const heif_error& error) {
  return error.message != nullptr && *error.message != '\0' ? std::string(error.message) : std::string("unknown error");
}

}  // namespace

// Asks for at most one HEVC encoder descriptor, which is enough to tell some from none. No context
// is created, and a library that failed to load counts as no encoder.
bool heic_encoder_present() {
  const auto& library = platform::heif_library();
  if (!library) return false;
  const platform::HeifLibrary& heif = *library;
  const heif_encoder_descriptor* found = nullptr;
  return heif.heif_context_get_encoder_descriptors(nullptr, heif_compression_HEVC, nullptr, &found, 1) > 0;
}

// Copies the pixels into a libheif image, encodes that into the context, and only then writes to
// `out`; a failure before the write step leaves `out` untouched. The owners are declared as
// context, encoder, frame, so they are released in the reverse order on each return.
Result<IccOutcome> encode_heic(BufferedOutput& out, std::uint8_t quality, const PixelImage& image,
                               const IccProfile& icc, const std::filesystem::path& path) {
  const auto fail = [&](CodecError error) {
    return std::unexpected(error_from_codec(error, ErrorKind::EncodeFailed, "encode output", path));
  };
  // The copy below assumes three or four interleaved bytes a pixel, so grey and wider samples have
  // to be refused here.
  if (image.layout != PixelLayout::Rgb8 && image.layout != PixelLayout::Rgba8) {
    return fail({CodecErrorClass::Other, "HEIC takes 8-bit RGB or RGBA pixels", {}});
  }
  const auto& library = platform::heif_library();
  if (!library) return fail({CodecErrorClass::Unsupported, "image codec is unavailable (" + library.error() + ")", {}});
  const platform::HeifLibrary& heif = *library;
  const Context context(heif.heif_context_alloc(), heif.heif_context_free);
  if (!context) return fail({CodecErrorClass::Limits, "cannot create the HEIC context", {}});
  heif_encoder* raw_encoder = nullptr;
  heif_error error = heif.heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &raw_encoder);
  // The pointer is tested as well as the code, so the owner below never wraps a null encoder.
  if (error.code != heif_error_Ok || raw_encoder == nullptr) {
    return fail({CodecErrorClass::Unsupported, "no HEVC encoder: " + message_of(error), {}});
  }
  const Encoder encoder(raw_encoder, heif.heif_encoder_release);
  // A quality of 0 becomes 1 and 255 becomes 100, so the setter gets a value in range even when
  // the caller has not checked it.
  error = heif.heif_encoder_set_lossy_quality(encoder.get(), std::clamp<int>(quality, 1, 100));
  if (error.code != heif_error_Ok) return fail({CodecErrorClass::Other, message_of(error), {}});
  const bool alpha = image.layout == PixelLayout::Rgba8;
  heif_image* raw_image = nullptr;
  const int width = static_cast<int>(image.width);
  const int height = static_cast<int>(image.height);
  error = heif.heif_image_create(width, height, heif_colorspace_RGB,
                            alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &raw_image);
  if (error.code != heif_error_Ok || raw_image == nullptr) {
    return fail({CodecErrorClass::Limits, "cannot create the HEIC image", {}});
  }
  const Image frame(raw_image, heif.heif_image_release);
  error = heif.heif_image_add_plane(frame.get(), heif_channel_interleaved, width, height, 8);
  if (error.code != heif_error_Ok) return fail({CodecErrorClass::Limits, message_of(error), {}});
  // libheif chooses the distance between rows and may pad them. An RGB image 101 pixels wide has
  // 303 bytes of pixels a row, while the stride can be larger.
  int stride = 0;
  std::uint8_t* plane = heif.heif_image_get_plane(frame.get(), heif_channel_interleaved, &stride);
  if (plane == nullptr) return fail({CodecErrorClass::Limits, "cannot create the HEIC image", {}});
  // The source rows are tightly packed, so this is both the number of bytes to copy and the step
  // from one source row to the next.
  const std::size_t row = std::size_t{image.width} * (alpha ? 4U : 3U);
  // Copying the image as one block would shift every row after the first whenever the stride
  // differs from `row`.
  for (std::uint32_t y = 0; y < image.height; ++y) {
    std::memcpy(plane + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride),
                image.bytes().data() + y * row, row);
  }
  IccOutcome outcome = IccOutcome::None;
  // A refused profile does not fail the encode: the image is written without it and the caller
  // learns of it through Dropped.
  if (icc) {
    error = heif.heif_image_set_raw_color_profile(frame.get(), "prof", icc->data(), icc->size());
    outcome = error.code == heif_error_Ok ? IccOutcome::Preserved : IccOutcome::Dropped;
  }
  heif_encoding_options* options = heif.heif_encoding_options_alloc();
  // No thumbnail, and the colour profile as given.
  options->save_alpha_channel = alpha ? 1 : 0;
  error = heif.heif_context_encode_image(context.get(), frame.get(), encoder.get(), options, nullptr);
  // Freed before the error is looked at, so the failure return below cannot leak the options.
  heif.heif_encoding_options_free(options);
  if (error.code != heif_error_Ok) {
    // Running out of memory is reported as a limits problem, apart from other encoder failures.
    const bool memory = error.code == heif_error_Memory_allocation_error;
    return fail({memory ? CodecErrorClass::Limits : CodecErrorClass::Other, message_of(error), {}});
  }
  WriteTarget target{&out, std::nullopt};
  heif_writer writer{1, &write_to_output};
  error = heif.heif_context_write(context.get(), &writer, &target);
  // Tested before libheif's own code, because that code only says that writing failed, while the
  // parked IoError tells why.
  if (target.failed) return fail({CodecErrorClass::Io, "writing the encoded image failed", std::move(target.failed)});
  if (error.code != heif_error_Ok) return fail({CodecErrorClass::Other, message_of(error), {}});
  return outcome;
}

}  // namespace quorvanta::core
