// The image-metadata engine in process: reading through the registry's
// deadline wrapper (fields, warnings, refusals), and edits run with a planned
// job, including rewrites made faulty on purpose to reach the checks that
// guard publication.
#include "engines/image_metadata/lib/image_metadata_engine.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "core/catalog/operation_catalog.h"
#include "core/engine/engine_registry.h"
#include "engines/image_metadata/stores/container.h"
#include "engines/image_metadata/stores/exif.h"
#include "engines/image_metadata/stores/xmp.h"
#include "tests/core/imaging/imaging_fixture.h"
#include "tests/engines/builtin_raster/raster_fixture.h"
#include "tests/engines/image_metadata/exif_block_builder.h"
#include "tests/support/pinned_input.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::image_metadata {
namespace {

using namespace std::string_literals;
using core::PixelLayout;
using testing::ascii_entry;
using testing::BlockBuilder;
using testing::bytes_entry;
using testing::pointer_entry;
using testing::short_entry;

// A JPEG segment's length counts its own two bytes but not the marker, and is stored high byte
// first: a body of 10 bytes gives 00 0C. The two length bytes limit the body to 65533 bytes.
std::string segment(char marker, std::string_view body) {
  const std::size_t length = body.size() + 2;
  return "\xFF"s + marker + static_cast<char>(length >> 8) + static_cast<char>(length & 0xFF) + std::string(body);
}

// Gives the tests a real, decodable JPEG without EXIF, so the metadata a case finds is what the
// case itself put in.
std::string plain_jpeg() {
  const auto bytes = testing::jpeg_with_orientation(testing::pattern_image(PixelLayout::Rgb8, 24, 16), 1);
  std::string out(bytes.begin(), bytes.end());
  // Drop the orientation segment the fixture writes right after SOI.
  const auto chunks = walk_image_container(out, "jpg", "in");
  // The loop copies chunks of the walk behind a SOI written here by hand, since a JPEG must start
  // with those two bytes.
  std::string plain = "\xFF\xD8"s;
  for (const ContainerChunk& c : *chunks) {
    // APP1 carries both EXIF and XMP, so the marker alone does not decide; the body's prefix must
    // match too.
    if (!(c.kind[0] == '\xE1' && c.body.starts_with("Exif"))) plain += c.whole;
  }
  return plain;
}

// The new segments go straight after the two SOI bytes, ahead of the existing ones. An empty
// string returns the JPEG unchanged.
std::string with_segments(const std::string& jpeg, const std::string& segments) {
  return jpeg.substr(0, 2) + segments + jpeg.substr(2);
}

// Starting from an empty packet, the engine's own XMP writer makes the body, so the read tests
// rely on rewrite_xmp_packet as well.
std::string xmp_segment(const std::map<std::string, std::string>& set) {
  core::MetadataEdits edits;
  edits.set = set;
  return segment('\xE1', std::string(XMP_NAMESPACE_HEADER) + *rewrite_xmp_packet("", edits, "in"));
}

// Builds one image resource: signature, two-byte id, empty name padded to two bytes, four-byte
// size, data. With IPTC the data is a single dataset 2:5 holding "Old"; without it, four zero
// bytes under another id.
std::string photoshop_segment(bool with_iptc) {
  const std::string iptc = "\x1C\x02\x05\0\x03Old"s;
  const std::string resource_data = with_iptc ? iptc + '\0' : "\0\0\0\0"s;
  const std::string id = with_iptc ? "\x04\x04"s : "\x03\xED"s;
  const std::size_t length = with_iptc ? iptc.size() : 4;
  std::string resource = "8BIM"s + id + "\0\0"s + "\0\0"s + static_cast<char>(length >> 8) +
                         static_cast<char>(length & 0xFF) + resource_data;
  // The header takes 12 bytes and the data is rounded up to an even size. The 8 IPTC bytes give 12
  // + 8 = 20, which cuts off the extra NUL added above; the 4 zero bytes give 16.
  resource.resize(12 + (length + 1) / 2 * 2, '\0');
  return segment('\xED', "Photoshop 3.0\0"s + resource);
}

// An EXIF block with a maker note holding offsets into itself, a camera and GPS.
std::string maker_note_exif() {
  // The note carries its own TIFF header ("MM", 42, offset 8) after a ten-byte prefix, so its byte
  // order differs from that of the little-endian block around it.
  const std::string note = "Nikon\0\x02\x10\0\0MM\0\x2A\0\0\0\x08\0\x01\0\x01\0\x03\0\0\0\x01\0\x07\0\0\0\0\0\0"s;
  // The second argument of pointer_entry is an index into this list, which the builder turns into
  // an offset: 1 is the Exif directory, 2 the GPS directory.
  return BlockBuilder().build({{{ascii_entry(271, "Nikon"), ascii_entry(315, "Old Artist"), pointer_entry(34665, 1),
                                 pointer_entry(34853, 2)}},
                               {{bytes_entry(37500, note), ascii_entry(36867, "2020:01:02 03:04:05")}},
                               {{short_entry(1, {'N'})}}});
}

// Pinned the way intake pins a job's input, with the format given.
core::IntakeRecord pin(const std::filesystem::path& path, std::string_view format) {
  core::IntakeRecord record = testing::pin(path);
  // A format missing from this list leaves the record as testing::pin made it. The format need not
  // match the file's bytes, which lets a test pin a JPEG as HEIC.
  for (std::string_view id : {"jpg", "png", "webp", "tiff", "heic"}) {
    if (id == format) record.format = core::FormatId(id);
  }
  return record;
}

// Holds what has to outlive a single call: the temporary directory, the registry for reads, and
// the plan and job of the latest edit. Being declared first, dir_ is destroyed last, after the job
// and plan that name paths in it.
class ImageMetadataEngineTest : public ::testing::Test {
 protected:
  // The hooks live outside the fixture, and their lambdas capture locals of the test body by
  // reference. Clearing them here also covers a test that left early through a failed ASSERT.
  void TearDown() override {
    set_metadata_read_hook_for_tests({});
    set_metadata_rewrite_hook_for_tests({});
  }

  std::filesystem::path write(std::string_view name, const std::string& bytes) {
    return dir_.write(name, bytes);
  }

  // The default argument is evaluated on each call, so a cancelled flag never carries over from
  // one read to the next.
  core::Result<core::MetadataValue> read(const std::filesystem::path& path, std::string_view format,
                                         core::CancelFlag cancel = core::new_cancel_flag()) {
    return core::read_metadata_with_deadline(registry_, *core::find_operation(kEditMetadataOperationId),
                                             pin(path, format), cancel);
  }

  // Callers assert success before they come here, because the value is dereferenced even after a
  // failed EXPECT. The reference points into the caller's result, which must stay alive; a value
  // of another type makes the cast throw.
  const core::MetadataSummary& summary(const core::Result<core::MetadataValue>& value) {
    EXPECT_TRUE(value) << value.error().detail;
    return dynamic_cast<const core::MetadataSummary&>(**value);
  }

  // Calls the engine directly, without the registry. Each call replaces plan_ and job_, so a test
  // that needs job_ for an output must use it before the next edit. Staged files go to dir_, next
  // to the input.
  core::Result<core::StagedFileOutput> edit(const std::filesystem::path& path, std::string_view format,
                                            core::ParamMap params) {
    plan_ = core::PlannedJob{};
    plan_.inputs = {pin(path, format)};
    plan_.destination = dir_.path();
    plan_.operation = core::find_operation(kEditMetadataOperationId);
    plan_.params = std::move(params);
    job_ = std::make_unique<core::JobContext>(
        core::new_job_context(plan_, core::EngineLimits{}, core::new_cancel_flag(), nullptr));
    auto out = ImageMetadataEngine().engine_run(plan_, *job_);
    if (!out) return std::unexpected(out.error());
    return std::get<core::StagedFileOutput>(std::move(*out));
  }

  // Both lists travel as JSON text, an object for "set" and an array for "remove", as the engine's
  // parameters expect them. To remove nothing, pass "[]", not an empty string.
  static core::ParamMap set_params(const std::string& json, const std::string& remove = "[]") {
    core::ParamMap params;
    params.emplace("set", core::ParamValue::of_text(json));
    params.emplace("remove", core::ParamValue::of_text(remove));
    params.emplace("remove_all", core::ParamValue::of_bool(false));
    return params;
  }

  testing::TempDir dir_;
  // The lambda runs once per fixture object, so each test reads through a registry of its own.
  core::EngineRegistry registry_ = [] {
    core::EngineRegistry registry;
    core::register_engine(registry, make_image_metadata_engine());
    return registry;
  }();
  core::PlannedJob plan_;
  std::unique_ptr<core::JobContext> job_;
};

TEST_F(ImageMetadataEngineTest, ReadsFieldsInTableOrderWithTheWarningsTheFileCalls) {
  const std::string jpeg = plain_jpeg();
  const std::string exif = segment('\xE1', "Exif\0\0"s + maker_note_exif());
  const struct {
    std::string name;
    std::string segments;
    std::vector<std::string_view> notes;
  } cases[] = {
      {"nothing", "", {}},
      {"plain xmp", xmp_segment({{"title", "Harbour"}, {"keywords", "a, b"}}), {}},
      {"photoshop with iptc", photoshop_segment(true), {kIptcWarning, kLocationWarning}},
      {"photoshop without iptc", photoshop_segment(false), {kLocationWarning}},
      {"maker note", exif, {kMakerNoteWarning, kLocationWarning}},
  };
  // Notes are compared in order. A Photoshop segment brings the location warning even without
  // IPTC; the IPTC warning comes first when both apply.
  for (const auto& c : cases) {
    const auto path = write(c.name + ".jpg", with_segments(jpeg, c.segments));
    const auto value = read(path, "jpg");
    ASSERT_TRUE(value) << c.name << ": " << value.error().detail;
    const auto& got = summary(value);
    EXPECT_EQ(std::vector<std::string_view>(got.notes.begin(), got.notes.end()), c.notes) << c.name;
    // Fatal, because the checks below index fields up to 7.
    ASSERT_EQ(got.fields.size(), 8u);
    std::vector<std::string> keys;
    for (const auto& field : got.fields) {
      keys.push_back(field.key);
      // Camera and location can be removed but not set, hence not editable.
      EXPECT_EQ(field.editable, field.key != "camera" && field.key != "location") << field.key;
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"title", "description", "artist", "copyright", "keywords",
                                              "date_taken", "camera", "location"}));
    if (c.name == "nothing") {
      EXPECT_TRUE(std::ranges::all_of(got.fields, [](const auto& f) { return !f.value; }));
      EXPECT_EQ(got.other_count, 0u);
    }
    if (c.name == "maker note") {
      // The indexes follow the key order checked above: 2 is artist, 5 date_taken, 6 camera and 7
      // location. Camera and location report "Present" in place of their content, and the EXIF
      // date comes back in ISO form.
      EXPECT_EQ(got.fields[2].value, "Old Artist");
      EXPECT_EQ(got.fields[5].value, "2020-01-02T03:04:05");
      EXPECT_EQ(got.fields[6].value, "Present");
      EXPECT_EQ(got.fields[7].value, "Present");
      EXPECT_EQ(got.other_count, 1u);  // the maker note
    }
  }
  // The header and a single byte are enough for the refusal, so the reader does not need a
  // complete extended packet to give it.
  const auto extended = write("extended.jpg", with_segments(jpeg, segment('\xE1', std::string(EXTENDED_XMP_HEADER) + "G")));
  const auto refused = read(extended, "jpg");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().detail, "Extended JPEG XMP is not supported for metadata field editing");
}

TEST_F(ImageMetadataEngineTest, ReadRefusalsLeaveTheirTexts) {
  const auto path = write("a.jpg", plain_jpeg());
  const auto& record = *core::find_operation(kEditMetadataOperationId);
  const ImageMetadataEngine engine;
  // The budget keeps its start time, and the reads below share it. Changing only the limit is
  // therefore enough to make a read late.
  core::MetadataBudget budget{core::IntakeLimits{}, core::EngineLimits{}, std::chrono::steady_clock::now()};

  // With a limit of zero the deadline is the start time itself, already reached when the read
  // begins.
  budget.engine.wall_clock_limit = std::chrono::nanoseconds(0);
  auto late = engine.engine_read_metadata(record, pin(path, "jpg"), budget, core::new_cancel_flag());
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().detail, "Image metadata read deadline exceeded");
  budget.engine = core::EngineLimits{};

  const core::CancelFlag cancel = core::new_cancel_flag();
  // Cancelling from the hook makes the request arrive during the read and not before it.
  set_metadata_read_hook_for_tests([&] { core::request_cancel(cancel); });
  auto cancelled = engine.engine_read_metadata(record, pin(path, "jpg"), budget, cancel);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().kind, ErrorKind::Cancelled);
  EXPECT_EQ(cancelled.error().operation, "read image metadata");
  EXPECT_EQ(cancelled.error().detail, "cancellation requested");

  // Pinned before the hook is set: the record has to hold the old size, so that the byte appended
  // during the read shows as growth.
  const core::IntakeRecord pinned = pin(path, "jpg");
  set_metadata_read_hook_for_tests([&] { std::ofstream(path, std::ios::app) << 'x'; });
  auto grew = engine.engine_read_metadata(record, pinned, budget, core::new_cancel_flag());
  ASSERT_FALSE(grew);
  EXPECT_EQ(grew.error().detail, "Image source grew during metadata read");
  set_metadata_read_hook_for_tests({});

  // A second file, since the hook has changed a.jpg.
  const auto touched = write("b.jpg", plain_jpeg());
  const core::IntakeRecord before = pin(touched, "jpg");
  // UTIME_OMIT leaves the access time alone and the modification time becomes 12345 seconds after
  // the epoch. Size and content stay the same, so the refusal rests on the file's times.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, touched.c_str(), times, 0), 0);
  auto changed = engine.engine_read_metadata(record, before, budget, core::new_cancel_flag());
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().kind, ErrorKind::SourceChanged);
  EXPECT_EQ(changed.error().detail, "source changed since intake");

  // Pinned anew after the time change, so the record matches the file and the HEIC format is what
  // gets refused.
  auto heic = engine.engine_read_metadata(record, pin(touched, "heic"), budget, core::new_cancel_flag());
  ASSERT_FALSE(heic);
  EXPECT_EQ(heic.error().detail, "HEIC metadata removal is not available yet.");
}

TEST_F(ImageMetadataEngineTest, EditKeepsScanBytesAndReadsBack) {
  const std::string source = with_segments(plain_jpeg(), segment('\xE1', "Exif\0\0"s + maker_note_exif()));
  const auto path = write("photo.jpg", source);
  // The input is untidy on purpose: the date has a space and no seconds, and the keywords hold a
  // blank item and stray spaces. The read-back below expects "2024-05-01T09:30:00+02:00" and "sea,
  // boat".
  auto out = edit(path, "jpg",
                  set_params(R"({"title":"Harbour","artist":"Ann","date_taken":"2024-05-01 09:30+02:00",)"
                             R"("keywords":"sea, , boat "})",
                             R"(["location","camera"])"));
  ASSERT_TRUE(out) << out.error().detail;
  const auto written = testing::file_bytes(out->file.file.path());
  const std::string bytes(written.begin(), written.end());
  // Compares from the first SOS marker to the end of the file, so the scan header and the
  // compressed data must survive byte for byte.
  EXPECT_EQ(bytes.substr(bytes.find("\xFF\xDA"s)), source.substr(source.find("\xFF\xDA"s)));
  const auto read_back = read_container_metadata(bytes, "jpg", "out");
  ASSERT_TRUE(read_back);
  EXPECT_EQ(read_back->values.at("keywords"), "sea, boat");
  EXPECT_EQ(read_back->values.at("date_taken"), "2024-05-01T09:30:00+02:00");
  EXPECT_FALSE(read_back->values.contains("camera"));
  EXPECT_FALSE(read_back->values.contains("location"));
  // A search of the raw bytes also finds a value that no directory entry points to any more.
  EXPECT_EQ(bytes.find("Old Artist"), std::string::npos);
  // The staged file carries its own validator, run here by hand on the finished file. It must
  // accept an honest rewrite; the next test covers the faulty ones.
  const auto& custom = std::get<core::CustomValidator>(out->file.validator);
  EXPECT_TRUE(custom.validator->validate(out->file.file.fd(), out->file.file.path(), job_->intake_limits, {}));
}

TEST_F(ImageMetadataEngineTest, FaultyRewritesAreCaughtBeforeAnythingIsStaged) {
  const std::string source = with_segments(plain_jpeg(), segment('\xE1', "Exif\0\0"s + maker_note_exif()));
  const auto path = write("photo.jpg", source);
  // Each fault alters the rewritten bytes through the hook. Size minus 3 is the last byte before
  // the two-byte EOI, so that flip hits scan data. Putting the source back undoes both title and
  // artist, and the message names artist. The APP12 segment brings a date back outside EXIF and
  // XMP.
  const struct {
    std::string name;
    std::function<void(std::string&)> fault;
    std::string params;
    std::string remove;
    std::string detail;
  } cases[] = {
      {"scan byte flipped", [](std::string& out) { out[out.size() - 3] ^= 1; }, R"({"title":"T"})", "",
       "Image data changed during metadata editing"},
      {"old metadata back", [&](std::string& out) { out = source; }, R"({"title":"T","artist":"A"})", "",
       "Metadata read-back failed for artist"},
      {"removal undone", [&](std::string& out) { out = source; }, "{}", R"(["camera","location"])",
       "Metadata removal could not be verified for camera"},
      {"a vendor's segment back",
       [](std::string& out) { out.insert(2, segment('\xEC', "[picture info]\r\nTimeDate=2020-01-02 03:04:05\r\n")); },
       "{}", R"(["date_taken"])", "Metadata removal could not be verified for date_taken"},
  };
  for (const auto& c : cases) {
    set_metadata_rewrite_hook_for_tests(c.fault);
    const auto out = edit(path, "jpg", set_params(c.params, c.remove.empty() ? "[]" : c.remove));
    ASSERT_FALSE(out) << c.name;
    EXPECT_EQ(out.error().detail, c.detail) << c.name;
    EXPECT_EQ(out.error().operation, "process image tool") << c.name;
    // The destination is the directory of the input, so a count of one means photo.jpg is alone
    // and no staged file was left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1) << c.name;
  }
}

// The page check belongs to the edit path; a read of the same two-page file succeeds.
TEST_F(ImageMetadataEngineTest, MultiPageTiffEditIsRefusedByTheDecodeButReads) {
  const auto path = dir_ / "pages.tif";
  testing::write_multipage_tiff(path, 8, 8, 2);
  const auto out = edit(path, "tiff", set_params(R"({"artist":"A"})"));
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().detail, "Metadata removal cannot safely preserve every page of a multi-page TIFF yet.");
  EXPECT_TRUE(read(path, "tiff"));
}

}  // namespace
}  // namespace quorvanta::engines::image_metadata
