// Documents that link pictures, style sheets, fields and objects from the
// network, converted through the built quorvanta and the real helpers to
// every target of their family while a web server on 127.0.0.1 records
// requests: none may arrive, every output is still a valid file of its
// format, holds the document's text and no link to the server, and the
// report says how many remote references were dropped. The same runs again
// with the network namespace unavailable, where the outside programs run
// under the system-call filter, and LibreOffice itself is shown to reach
// nothing under each way of isolation on the unchanged document.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/subprocess/capture_runner.h"
#include "core/subprocess/command_spec.h"
#include "quorvanta_test_paths.h"
#include "tests/cli/exe/cli_process.h"
#include "tests/support/request_recorder.h"
#include "tests/support/shell.h"
#include "tests/support/temp_dir.h"

namespace quorvanta {
namespace {

namespace fs = std::filesystem;
using testing::quoted;
using testing::shell;

constexpr std::string_view kDroppedNote = "remote reference";
constexpr std::string_view kFilterNote = "under a filter that blocks network connections";

struct Family {
  const char* name;
  const char* file;
  std::vector<const char*> targets;
  // The targets whose conversion hands the document to LibreOffice or
  // pandoc; the others are read by our own readers, which fetch nothing and
  // keep no picture, and carry no note about it.
  std::vector<const char*> handed_over;
};

const Family kFamilies[] = {
    {"Docx", "remote.docx", {"pdf", "png", "jpg", "html", "md", "txt", "epub", "pages"},
     {"pdf", "png", "jpg", "html", "md", "txt", "epub", "pages"}},
    {"Pptx", "remote.pptx", {"pdf", "png", "jpg", "html", "md", "txt"}, {"pdf", "png", "jpg", "html", "md", "txt"}},
    {"Xlsx", "remote.xlsx", {"pdf", "csv", "tsv", "md", "ods"}, {"pdf", "md"}},
    {"Odt", "remote.odt", {"html", "md", "txt"}, {"html", "md", "txt"}},
    {"Ods", "remote.ods", {"pdf", "csv", "tsv", "md", "xlsx"}, {"pdf", "md"}},
    {"Odp", "remote.odp", {"html", "md", "txt"}, {"html", "md", "txt"}},
    {"Rtf", "remote.rtf", {"pdf", "png", "jpg", "html", "md", "txt", "docx", "epub", "pages"},
     {"pdf", "png", "jpg", "html", "md", "txt", "docx", "epub", "pages"}},
    {"Markdown", "remote.md", {"pdf", "png", "jpg", "html", "txt", "docx", "epub", "pages"}, {}},
    {"Epub", "remote.epub", {"pdf", "html", "md", "txt", "docx", "pages"}, {"pdf", "html", "md", "txt", "docx", "pages"}},
};

// What makes an output valid, by its extension.
std::string validity_check(const fs::path& out, std::string_view target) {
  const std::string q = quoted(out);
  const std::string ext(target);
  // Pages drawn as pictures come as a folder of them.
  if (fs::is_directory(out)) return "for page in " + q + "/*." + ext + "; do identify \"$page\" >/dev/null 2>&1 || exit 1; done";
  if (ext == "pdf") return "qpdf --check " + q + " >/dev/null 2>&1 && pdftotext " + q + " - | grep -q Harvest";
  if (ext == "png" || ext == "jpg") return "identify " + q + " >/dev/null 2>&1";
  if (ext == "epub") return "java -jar /usr/share/java/epubcheck.jar -q " + q + " >/dev/null 2>&1";
  if (ext == "docx" || ext == "xlsx" || ext == "ods" || ext == "pages") return "unzip -tq " + q + " >/dev/null 2>&1";
  return "grep -q Harvest " + q;  // html, md, txt, csv, tsv
}

struct Outcome {
  std::vector<std::string> requests;
};

class RemoteReferences : public ::testing::TestWithParam<Family> {
 protected:
  // Converts the family's document to each target in a fresh folder, with
  // `env` added, and checks each result.
  void convert_all(const std::vector<std::string>& env, std::string_view expected_note) {
    const Family& family = GetParam();
    const testing::RequestRecorder server;
    const testing::TempDir dir;
    ASSERT_TRUE(shell("python3 " + quoted(fs::path(QV_SOURCE_DIR) / "tests/engines/documents/remote_fixtures.py") +
                      " " + quoted(dir.path()) + " " + server.url("")));
    std::vector<std::string> full_env = {std::string("QUORVANTA_DOC_HELPER=") + QV_DOC_HELPER_BINARY,
                                         std::string("QUORVANTA_SVG_HELPER=") + QV_SVG_HELPER_BINARY};
    full_env.insert(full_env.end(), env.begin(), env.end());
    const std::string port = std::to_string(server.port());
    for (const char* target : family.targets) {
      SCOPED_TRACE(std::string(family.file) + " to " + target);
      const fs::path out_dir = dir / (std::string("out-") + target);
      fs::create_directory(out_dir);
      const auto run = testing::run_cli({"convert", family.file, "--to", target, "--out-dir", out_dir.string()},
                                        dir.path(), full_env);
      ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
      std::vector<fs::path> outputs;
      for (const auto& entry : fs::directory_iterator(out_dir)) outputs.push_back(entry.path());
      ASSERT_EQ(outputs.size(), 1U) << run.out;
      EXPECT_TRUE(shell(validity_check(outputs[0], target))) << outputs[0];
      // No web bug in the result: nothing in it names the server.
      // (A reference shown as text, as the escaped raw HTML of a Markdown
      // source, is not one.)
      const std::string live = "'(=|\\()[\"'\\'']?[a-z]+://127\\.0\\.0\\.1:" + port + "'";
      EXPECT_FALSE(shell("unzip -p " + quoted(outputs[0]) + " 2>/dev/null | grep -Eaq " + live +
                         " || grep -Eraq " + live + " " + quoted(outputs[0])))
          << outputs[0];
      const bool handed_over = std::find_if(family.handed_over.begin(), family.handed_over.end(), [&](const char* t) {
                                 return std::string_view(t) == target;
                               }) != family.handed_over.end();
      EXPECT_EQ(run.out.find(kDroppedNote) != std::string::npos, handed_over) << run.out;
      // Whatever LibreOffice or pandoc read ran under the filter, and the
      // report says so.
      if (!expected_note.empty() && handed_over) {
        EXPECT_NE(run.out.find(expected_note), std::string::npos) << run.out;
      }
    }
    EXPECT_EQ(server.requests(), std::vector<std::string>{});
  }
};

TEST_P(RemoteReferences, EveryTargetReachesNothing) { convert_all({}, {}); }

TEST_P(RemoteReferences, EveryTargetReachesNothingUnderTheFilter) {
  convert_all({"QUORVANTA_NO_NETWORK_NAMESPACE=1"}, kFilterNote);
}

INSTANTIATE_TEST_SUITE_P(Families, RemoteReferences, ::testing::ValuesIn(kFamilies),
                         [](const ::testing::TestParamInfo<Family>& info) { return std::string(info.param.name); });

// SVG keeps its own rule: an image or style sheet from outside the file is
// refused before any program reads the file, and nothing is written; with
// the network namespace unavailable as well.
TEST(RemoteReferencesSvg, RefusedBeforeAnyProgramReadsIt) {
  for (const std::vector<std::string>& env : {std::vector<std::string>{}, {"QUORVANTA_NO_NETWORK_NAMESPACE=1"}}) {
    SCOPED_TRACE(env.empty() ? "namespace" : "filter");
    const testing::RequestRecorder server;
    const testing::TempDir dir;
    ASSERT_TRUE(shell("python3 " + quoted(fs::path(QV_SOURCE_DIR) / "tests/engines/documents/remote_fixtures.py") +
                      " " + quoted(dir.path()) + " " + server.url("")));
    std::vector<std::string> full_env = {std::string("QUORVANTA_SVG_HELPER=") + QV_SVG_HELPER_BINARY};
    full_env.insert(full_env.end(), env.begin(), env.end());
    const std::vector<std::string> before = dir.listing();
    for (const char* target : {"png", "pdf", "jpg", "webp", "tiff", "bmp", "avif", "heic"}) {
      SCOPED_TRACE(target);
      const auto run = testing::run_cli({"convert", "remote.svg", "--to", target}, dir.path(), full_env);
      EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
      EXPECT_NE((run.out + run.err).find("Cannot parse SVG: style sheet imports are not supported"), std::string::npos)
          << run.out << run.err;
    }
    EXPECT_EQ(dir.listing(), before) << "nothing is written";
    EXPECT_EQ(server.requests(), std::vector<std::string>{});
  }
}

// LibreOffice on the unchanged document: it fetches the linked picture when
// nothing stops it, and reaches nothing but still renders under each way the
// child-process layer isolates it.
TEST(RemoteReferencesIsolation, LibreOfficeReachesNothingUnderEachWay) {
  struct Way {
    core::NetworkIsolation isolation;
    bool fetches;
  };
  for (const Way way : {Way{core::NetworkIsolation::None, true}, Way{core::NetworkIsolation::NetworkNamespace, false},
                        Way{core::NetworkIsolation::UserNamespace, false},
                        Way{core::NetworkIsolation::SyscallFilter, false}}) {
    SCOPED_TRACE(std::string(core::network_isolation_text(way.isolation)));
    const testing::RequestRecorder server;
    const testing::TempDir dir;
    const testing::TempDir profile;
    ASSERT_TRUE(shell("python3 " + quoted(fs::path(QV_SOURCE_DIR) / "tests/engines/documents/remote_fixtures.py") +
                      " " + quoted(dir.path()) + " " + server.url("")));
    core::CommandLimits limits;
    limits.capture_limit = 1 << 16;
    limits.line_limit = 1 << 12;
    limits.timeout = std::chrono::minutes(3);
    limits.env = {{"HOME", profile.path().string()}, {"PATH", "/usr/bin:/bin"}};
    auto spec = core::validate_command("/usr/bin/soffice", std::move(limits));
    ASSERT_TRUE(spec.has_value());
    spec->network = way.isolation;
    const core::CommandArg args[] = {core::text_arg("-env:UserInstallation=file://" + profile.path().string()),
                                     core::text_arg("--headless"), core::text_arg("--convert-to"),
                                     core::text_arg("pdf"), core::text_arg("--outdir"), core::path_arg(dir.path()),
                                     core::path_arg(dir / "remote.docx")};
    auto ran = core::run_captured(*spec, args, core::new_cancel_flag(), std::nullopt, core::ignore_lines);
    ASSERT_TRUE(ran.has_value()) << ran.error().detail;
    EXPECT_TRUE(shell("pdftotext " + quoted(dir / "remote.pdf") + " - | grep -q Harvest"));
    EXPECT_EQ(!server.requests().empty(), way.fetches);
  }
}

}  // namespace
}  // namespace quorvanta
