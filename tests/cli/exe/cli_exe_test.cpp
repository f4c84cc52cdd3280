// quorvanta end to end: each case prepares a folder of generated inputs, runs
// the built executable there and checks its exit status, the folder's files
// afterwards and its output lines.
#include <gtest/gtest.h>

#include <fstream>

#include "core/imaging/pixel_image.h"
#include "tests/cli/exe/cli_process.h"
#include "tests/core/imaging/imaging_fixture.h"
#include "tests/engines/builtin_raster/raster_fixture.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::testing {
namespace {

// What a case puts into its folder before the run.
enum class Fixture { Png, SecondPng, TakenJpg, Text, Csv, Folder, Out, Zip };

// Filled by position in the table below. An empty list asserts nothing: a row without err_parts
// does not claim that standard error was silent, and a row without files does not claim an empty
// folder. env has a default so that rows can leave it out.
struct ExeCase {
  std::string name;
  std::vector<Fixture> fixtures;
  std::vector<std::string> args;  // "{dir}" stands for the folder
  // The rows use 0 for success, 1 when an input failed, 2 when the request itself is refused and 3
  // when the operation is unavailable.
  int exit_code;
  // Compared as a whole vector, so an extra name fails the case and the order must be the
  // listing's: "photo 2.jpg" stands before "photo.jpg" because a space (0x20) sorts before a dot
  // (0x2e).
  std::vector<std::string> files;       // the folder's names afterwards; empty: unchecked
  std::vector<std::string> out_lines;   // must each be a line of standard output
  std::vector<std::string> err_parts;   // must each appear in standard error
  std::vector<std::string> env = {};    // extra environment of the run
};

// Fills in the folder's path, which differs from run to run, so that the table can hold fixed
// text. With the folder /tmp/t, "photo.png -> {dir}/photo.jpg" becomes "photo.png ->
// /tmp/t/photo.jpg"; text without the marker comes back as it was.
std::string substitute(std::string text, const std::filesystem::path& dir) {
  const std::string marker = "{dir}";
  // The search starts again from the front after each replacement, so the loop ends only if the
  // folder's path does not contain the marker itself.
  for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker)) {
    text.replace(at, marker.size(), dir.string());
  }
  return text;
}

// Splits at '\n' and drops the newlines. A final newline adds no empty line, but an empty line in
// the middle is kept: "a\n\nb\n" gives "a", "" and "b", and an empty text gives no lines at all.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    // Without a closing newline, end is npos and end - start is larger than what is left; substr
    // then cuts the count down to the rest of the text.
    lines.push_back(text.substr(start, end - start));
    // Must come before start is advanced: npos + 1 wraps round to 0, and the loop would split the
    // same text again without end.
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// The file names written here are the ones the rows spell out in their arguments and expected
// listings, so renaming one means changing the table too.
void prepare(const TempDir& dir, Fixture fixture) {
  switch (fixture) {
    case Fixture::Png:
      // Rgba8 carries an alpha channel, so the rows that turn this photo into a JPEG also cover a
      // source layout that JPEG cannot store; second.png is plain Rgb8.
      write_image(dir / "photo.png", pattern_image(core::PixelLayout::Rgba8, 40, 30), "png");
      break;
    case Fixture::SecondPng:
      write_image(dir / "second.png", pattern_image(core::PixelLayout::Rgb8, 20, 16), "png");
      break;
    case Fixture::TakenJpg:
      // Not a real JPEG: it only has to occupy the name that the conversion of photo.png would
      // take first.
      dir.write("photo.jpg", "taken");
      break;
    case Fixture::Text:
      dir.write("notes.txt", "plain words\n");
      break;
    case Fixture::Csv:
      dir.write("table.csv", "a,b\n1,2\n");
      break;
    case Fixture::Folder:
      // A folder whose name has no extension, passed as an input where a file belongs.
      std::filesystem::create_directory(dir / "folder");
      break;
    case Fixture::Out:
      // Made before the run because convert does not create its --out-dir: the row that names the
      // absent "nowhere" expects status 1.
      std::filesystem::create_directory(dir / "out");
      break;
    // The length is passed along with the bytes because the archive contains zero bytes; a string
    // built from the literal alone would end at the first one. The two have to change together.
    case Fixture::Zip:
      // A stored ZIP of one file, a.txt holding "x" (Python's zipfile).
      dir.write("a.zip", std::string("\x50\x4b\x03\x04\x14\x00\x00\x00\x00\x00\x00\x00\x21\x50\x83\x16\xdc\x8c\x01\x00\x00\x00\x01\x00\x00\x00\x05\x00\x00\x00\x61\x2e\x74\x78\x74\x78\x50\x4b\x01\x02\x14\x03\x14\x00\x00\x00\x00\x00\x00\x00\x21\x50\x83\x16\xdc\x8c\x01\x00\x00\x00\x01\x00\x00\x00\x05\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x80\x01\x00\x00\x00\x00\x61\x2e\x74\x78\x74\x50\x4b\x05\x06\x00\x00\x00\x00\x01\x00\x01\x00\x33\x00\x00\x00\x24\x00\x00\x00\x00\x00", 109));
      break;
  }
}

class ExeTable : public ::testing::TestWithParam<ExeCase> {};

// Runs one row in a folder of its own. The checks are all EXPECT, not ASSERT, so a wrong exit
// status does not hide what the files and both streams looked like.
TEST_P(ExeTable, ExitStatusFilesAndLines) {
  const ExeCase& c = GetParam();
  TempDir dir;
  for (Fixture fixture : c.fixtures) prepare(dir, fixture);
  std::vector<std::string> args;
  for (const std::string& arg : c.args) args.push_back(substitute(arg, dir.path()));

  // The command works inside the prepared folder, which is why rows can pass bare names such as
  // photo.png and "." for the folder itself.
  const CliRun run = run_cli(args, dir.path(), c.env);
  EXPECT_EQ(run.exit_code, c.exit_code) << "stdout:\n" << run.out << "stderr:\n" << run.err;
  if (!c.files.empty()) {
    EXPECT_EQ(dir.listing(), c.files);
  }
  // Splitting first makes each expected line match in full: "quorvanta 1.1.0" is not satisfied by
  // a longer line that merely contains it. Neither the order of the lines nor additional ones
  // matter.
  const std::vector<std::string> out = lines_of(run.out);
  for (const std::string& line : c.out_lines) {
    EXPECT_NE(std::find(out.begin(), out.end(), substitute(line, dir.path())), out.end())
        << "missing line: " << line << "\nstdout:\n" << run.out;
  }
  // Errors are matched as substrings, since a row may give only the stable start of a message,
  // such as "photo.png: inspect destination", and leave out the detail after it.
  for (const std::string& part : c.err_parts) {
    EXPECT_NE(run.err.find(substitute(part, dir.path())), std::string::npos)
        << "missing: " << part << "\nstderr:\n" << run.err;
  }
}

using F = Fixture;

// Some rows fix how a mixed batch ends: failure outranks unavailable, which outranks success.
// photo.png and table.csv to pdf give 3 although photo.pdf is written; notes.txt, missing.png and
// photo.png give 1. A failed input does not stop later ones, so second.png is converted after
// missing.png. Rows with status 2 that list files expect just the prepared names: a refused
// request adds nothing to the folder. The lambda makes each row's name part of its test's name, so
// names must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExeTable,
    ::testing::Values(
        ExeCase{"NoArgumentsIsAUsageError", {}, {}, 2, {}, {}, {"Usage: quorvanta <COMMAND>"}},
        ExeCase{"Version", {}, {"--version"}, 0, {}, {"quorvanta 1.1.0"}, {}},
        ExeCase{"LongHelp", {}, {"--help"}, 0, {}, {"Use -- before filenames beginning with '-'. Ctrl-C or SIGTERM during convert, run or recipe cancels the running job through the core's cooperative cancellation and exits 1 after its staged files are removed; nothing partial is left behind."}, {}},
        ExeCase{"ConvertBesideTheSource", {F::Png}, {"convert", "photo.png", "--to", "jpg"}, 0,
                {"photo.jpg", "photo.png"}, {"photo.png -> {dir}/photo.jpg"}, {}},
        ExeCase{"ConvertNeverReplaces", {F::Png, F::TakenJpg}, {"convert", "photo.png", "--to", "jpg"}, 0,
                {"photo 2.jpg", "photo.jpg", "photo.png"}, {"photo.png -> {dir}/photo 2.jpg"}, {}},
        ExeCase{"ConvertParenCollision", {F::Png, F::TakenJpg},
                {"convert", "--collision", "paren", "photo.png", "--to", "jpg"}, 0,
                {"photo (2).jpg", "photo.jpg", "photo.png"}, {}, {}},
        ExeCase{"ConvertIntoOutDir", {F::Png, F::Out}, {"convert", "photo.png", "--to", "webp", "--out-dir", "out"}, 0,
                {"out", "photo.png"}, {"photo.png -> {dir}/out/photo.webp"}, {}},
        ExeCase{"MissingOutDirFailsEachInput", {F::Png}, {"convert", "photo.png", "--to", "jpg", "--out-dir", "nowhere"},
                1, {"photo.png"}, {}, {"photo.png: inspect destination"}},
        ExeCase{"MissingInput", {}, {"convert", "missing.png", "--to", "jpg"}, 1, {}, {},
                {"missing.png: inspect input '{dir}/missing.png': NotFound"}},
        ExeCase{"FolderWhereAFileIsExpected", {F::Folder}, {"convert", "folder", "--to", "jpg"}, 1, {"folder"}, {},
                {"folder: input has no detected format"}},
        ExeCase{"SameFormatHasNoConversion", {F::Png}, {"convert", "photo.png", "--to", "png"}, 1, {"photo.png"}, {},
                {"photo.png: no catalog conversion 'convert.png.png'"}},
        ExeCase{"EveryInputIsFollowed", {F::Png, F::SecondPng},
                {"convert", "photo.png", "missing.png", "second.png", "--to", "jpg"}, 1,
                {"photo.jpg", "photo.png", "second.jpg", "second.png"},
                {"photo.png -> {dir}/photo.jpg", "second.png -> {dir}/second.jpg"}, {"missing.png: inspect input"}},
        ExeCase{"UnknownFormatIsUsage", {F::Png}, {"convert", "photo.png", "--to", "JPG"}, 2, {"photo.png"}, {},
                {"quorvanta: unknown format 'JPG' (see formats)"}},
        ExeCase{"KnownFormatThatNoConversionWrites", {F::Png}, {"convert", "photo.png", "--to", "sha256"}, 2,
                {"photo.png"}, {}, {"quorvanta: sha256 is not a catalog conversion target"}},
        ExeCase{"QualityOnlyForJpeg", {F::Png}, {"convert", "photo.png", "--to", "png", "--quality", "80"}, 2,
                {"photo.png"}, {}, {"quorvanta: --quality is only valid with --to jpg"}},
        ExeCase{"BadBackground", {F::Png}, {"convert", "photo.png", "--to", "jpg", "--background", "red"}, 2,
                {"photo.png"}, {}, {"quorvanta: expected #RRGGBB or R,G,B (0..=255)"}},
        // RAR writing has no engine anywhere; plain text to PDF has none in this build.
        ExeCase{"ConversionWithoutEngineIsUnavailable", {F::Zip}, {"convert", "a.zip", "--to", "rar"}, 3, {"a.zip"},
                {}, {"a.zip: convert.zip.rar: unavailable: not_implemented"}},
        // A sheet to PDF needs the document helper, which this run cannot find.
        ExeCase{"UnavailableOutranksSuccess", {F::Png, F::Csv}, {"convert", "photo.png", "table.csv", "--to", "pdf"},
                3, {"photo.pdf", "photo.png", "table.csv"}, {"photo.png -> {dir}/photo.pdf"}, {},
                {"QUORVANTA_DOC_HELPER=relative-helper"}},
        ExeCase{"FailureOutranksUnavailable", {F::Text, F::Png},
                {"convert", "notes.txt", "missing.png", "photo.png", "--to", "pdf"}, 1, {}, {}, {}},
        ExeCase{"RunConversionWithTypedParam", {F::Png}, {"run", "convert.png.jpg", "--param", "quality=50", "photo.png"},
                0, {"photo.jpg", "photo.png"}, {"photo.png -> {dir}/photo.jpg"}, {}},
        ExeCase{"RunUnknownOperation", {F::Png}, {"run", "tool.image.frobnicate", "photo.png"}, 2, {"photo.png"}, {},
                {"quorvanta: unknown operation 'tool.image.frobnicate'"}},
        ExeCase{"RunUnknownParameter", {F::Png}, {"run", "tool.image.fit", "--param", "widht=1000", "photo.png"}, 2,
                {"photo.png"}, {}, {"quorvanta: tool.image.fit: unknown parameter 'widht'"}},
        ExeCase{"RunNonFiniteFloat", {F::Png}, {"run", "tool.image.fit", "--param", "focal_x=nan", "photo.png"}, 2,
                {"photo.png"}, {}, {"quorvanta: parameter 'focal_x': expected a finite number"}},
        ExeCase{"RunOperationWithoutEngine", {F::Zip}, {"run", "convert.zip.rar", "a.zip"}, 3,
                {"a.zip"}, {}, {"a.zip: convert.zip.rar: unavailable: not_implemented"}},
        ExeCase{"DesktopOnlyOperation", {}, {"run", "action.airdrop", "nothing-here"}, 3, {}, {},
                {"quorvanta: AirDrop opens from the Quorvanta app"}},
        // Joining needs FFmpeg; without it the tool is unavailable, which
        // is said before the selection's size is looked at.
        ExeCase{"UnavailableBeforeArity", {F::Png}, {"run", "tool.video.join", "photo.png"}, 3, {"photo.png"}, {},
                {"tool.video.join: unavailable"}, {"QUORVANTA_FFMPEG=/nonexistent/ffmpeg"}},
        ExeCase{"CollageOfOneImage", {F::Png}, {"run", "tool.image.collage", "photo.png"}, 2, {"photo.png"}, {},
                {"quorvanta: tool.image.collage needs at least 2 files (got 1)"}},
        ExeCase{"RecipeUnknown", {F::Png}, {"recipe", "no-such-recipe", "photo.png"}, 2, {"photo.png"}, {},
                {"quorvanta: unknown recipe 'no-such-recipe'; see quorvanta recipes"}},
        ExeCase{"RecipeFocalOutOfRange", {F::Png}, {"recipe", "square-photo", "--focal", "1.5,0.5", "photo.png"}, 2,
                {"photo.png"}, {}, {"quorvanta: validate parameters"}},
        ExeCase{"RecipeBadColour", {F::Png}, {"recipe", "square-photo", "--color", "teal", "photo.png"}, 2,
                {"photo.png"}, {}, {"quorvanta: expected #RRGGBB or R,G,B (0..=255)"}},
        ExeCase{"RecipeRunsTheFitTool", {F::Png}, {"recipe", "square-photo", "--fit", "pad", "photo.png"}, 0,
                {"photo square.jpg", "photo.png"}, {"photo.png -> {dir}/photo square.jpg"}, {}},
        ExeCase{"FormatsNeedNoEngines", {}, {"formats"}, 0, {}, {"jpg\timage\tjpg, jpeg"}, {}},
        ExeCase{"RecipesListing", {}, {"recipes"}, 0, {}, {"square-photo\tSquare photo"}, {}},
        ExeCase{"InspectGoesOnAfterAFailure", {F::Png}, {"inspect", "missing.png", "photo.png"}, 1, {}, {},
                {"inspect input '{dir}/missing.png': NotFound"}},
        ExeCase{"EmptyPathIsUsage", {F::Png}, {"convert", "", "--to", "jpg"}, 2, {"photo.png"}, {},
                {"a value is required for '<INPUT>...' but none was supplied"}},
        ExeCase{"EmptyInspectPathIsUsage", {}, {"inspect", "photo.png", ""}, 2, {}, {},
                {"a value is required for '<INPUT>...' but none was supplied"}},
        ExeCase{"DuplicatesOfOnePhoto", {F::Png}, {"duplicates", "."}, 0, {}, {"No duplicates found in 1 photos."}, {}}),
    [](const ::testing::TestParamInfo<ExeCase>& info) { return info.param.name; });

TEST(CliExe, JsonModeWritesOneDocumentAndFailureLinesOnStandardError) {
  TempDir dir;
  prepare(dir, Fixture::Png);
  // One input that exists and one that does not, so a single document has to carry both a
  // succeeded and a failed result while the exit status is 1.
  const CliRun run = run_cli({"convert", "photo.png", "missing.png", "--to", "jpg", "--json"}, dir.path());
  EXPECT_EQ(run.exit_code, 1);
  // Fixes the layout as well as the content: two-space indentation, with exit_code as the first
  // key and results after it.
  EXPECT_TRUE(run.out.starts_with("{\n  \"exit_code\": 1,\n  \"results\": [\n")) << run.out;
  EXPECT_NE(run.out.find("\"status\": \"succeeded\""), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"status\": \"failed\""), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("missing.png: inspect input"), std::string::npos) << run.err;

  // --json is refused in front of the subcommand, yet standard output still gets a JSON document
  // with status 2; its availability is null because no operation was reached.
  const CliRun usage = run_cli({"--json", "formats"}, dir.path());
  EXPECT_EQ(usage.exit_code, 2);
  EXPECT_TRUE(usage.err.starts_with("quorvanta: error: unexpected argument '--json' found")) << usage.err;
  EXPECT_NE(usage.out.find("\"exit_code\": 2"), std::string::npos) << usage.out;
  EXPECT_NE(usage.out.find("\"availability\": null"), std::string::npos) << usage.out;

  // "x" does not exist in the folder, but the answer is 3 and not the 1 of a missing input: the
  // operation's availability decides first.
  const CliRun unavailable = run_cli({"run", "action.airdrop", "x", "--json"}, dir.path());
  EXPECT_EQ(unavailable.exit_code, 3);
  EXPECT_NE(unavailable.out.find("\"availability\": \"unavailable\""), std::string::npos) << unavailable.out;
  EXPECT_NE(unavailable.out.find("\"reason\": \"AirDrop opens from the Quorvanta app\""), std::string::npos);
}

TEST(CliExe, SecondConvertWritesTheFreeName) {
  TempDir dir;
  prepare(dir, Fixture::Png);
  EXPECT_EQ(run_cli({"convert", "photo.png", "--to", "jpg"}, dir.path()).exit_code, 0);
  // Kept to show below that the second run leaves the first result's bytes alone, not just its
  // name.
  const std::string first = read_file(dir / "photo.jpg");
  const CliRun again = run_cli({"convert", "photo.png", "--to", "jpg"}, dir.path());
  EXPECT_EQ(again.exit_code, 0) << again.err;
  // Compared whole, so this line must be the only thing the second run prints on standard output.
  EXPECT_EQ(again.out, "photo.png -> " + (dir / "photo 2.jpg").string() + "\n");
  EXPECT_EQ(read_file(dir / "photo.jpg"), first);
  EXPECT_EQ(dir.listing(), (std::vector<std::string>{"photo 2.jpg", "photo.jpg", "photo.png"}));
}

// Every write to Linux's /dev/full fails with ENOSPC, error 28. One command only lists and the
// other converts, and both must report that standard output could not be written.
TEST(CliExe, UnwritableOutputFailsWithOneLine) {
  TempDir dir;
  prepare(dir, Fixture::Png);
  for (std::vector<std::string> args : {std::vector<std::string>{"formats"},
                                        std::vector<std::string>{"convert", "photo.png", "--to", "jpg"}}) {
    CliProcess process(args, dir.path(), "/dev/full");
    const CliRun run = process.wait();
    EXPECT_EQ(run.exit_code, 1) << args.front();
    // Equality, not a search: a second message, or a different one for the conversion, fails the
    // test.
    EXPECT_EQ(run.err, "quorvanta: No space left on device (os error 28)\n") << args.front();
  }
}

TEST(CliExe, ControlCharactersInFailuresAreEscaped) {
  TempDir dir;
  // The first name holds the terminal sequence that clears the screen, the second one that sets
  // the window title. Both would act on the user's terminal if the failure message repeated them
  // raw.
  for (std::vector<std::string> args : {std::vector<std::string>{"run", "tool.\x1b[2J", "x.png"},
                                        std::vector<std::string>{"convert", "a\x1b]0;t\x07.png", "--to", "jpg"}}) {
    const CliRun run = run_cli(args, dir.path());
    // Only nonzero is asked for because the two differ: an unknown operation is refused with 2, a
    // missing input fails with 1.
    EXPECT_NE(run.exit_code, 0);
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
    // The doubled backslash makes this the four visible characters \x1b, not the escape byte that
    // the line above rules out.
    EXPECT_NE(run.err.find("\\x1b"), std::string::npos) << run.err;
  }
}

TEST(CliExe, DashNamesAfterTheSeparator) {
  TempDir dir;
  write_image(dir / "-x.png", pattern_image(core::PixelLayout::Rgb8, 8, 8), "png");
  // Without the separator the leading dash makes the name read as an option, which is a usage
  // error.
  EXPECT_EQ(run_cli({"convert", "-x.png", "--to", "jpg"}, dir.path()).exit_code, 2);
  // --to jpg has to stand before the separator, since everything after it is taken as a file name.
  const CliRun run = run_cli({"convert", "--to", "jpg", "--", "-x.png"}, dir.path());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(std::filesystem::exists(dir / "-x.jpg"));
}

}  // namespace
}  // namespace quorvanta::testing
