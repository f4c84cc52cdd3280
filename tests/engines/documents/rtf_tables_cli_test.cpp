// RTF tables through the built quorvanta on every text target, each output
// read back by pandoc (and the Word document by LibreOffice too), beside
// pandoc's own reading of the source: nested cells of any sequence of depths,
// and rows with more cells than boundaries, keep every text once, in order.
#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <string>
#include <vector>

#include "tests/cli/exe/cli_process.h"
#include "tests/support/shell.h"
#include "tests/support/temp_dir.h"

namespace quorvanta {
namespace {

namespace fs = std::filesystem;
using testing::quoted;
using testing::run_cli;
using testing::shell;

std::string text_word(std::size_t i) {
  std::string digits = std::to_string(i);
  return "Word" + std::string(3 - std::min<std::size_t>(digits.size(), 3), '0') + digits + "z";
}

// The words text_word makes, in the order `text` holds them.
std::vector<std::string> text_words(const std::string& text) {
  std::vector<std::string> words;
  for (std::size_t at = text.find("Word"); at != std::string::npos;
       at = text.find("Word", at + 1)) {
    const std::size_t z = text.find('z', at);
    if (z == at + 7) words.push_back(text.substr(at, 8));
  }
  return words;
}

// One outer row whose texts stand at `depths` in turn: a nested one ends its
// cell and its row, a depth-1 one the outer cell.
std::string nested_row(const std::vector<int>& depths) {
  std::string rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\n\\trowd\\cellx5000\n";
  for (std::size_t i = 0; i < depths.size(); ++i) {
    rtf += "\\pard\\intbl\\itap" + std::to_string(depths[i]) + " " + text_word(i);
    rtf += depths[i] == 1 ? "\\cell\n"
                          : "\\nestcell\n{\\*\\nesttableprops\\trowd\\cellx4000\\nestrow}\n";
  }
  return rtf + "\\row\n}\n";
}

std::vector<int> cycling(int texts) {
  std::vector<int> depths;
  for (int i = 0; i < texts; ++i) depths.push_back(2 + i % 7);
  depths.push_back(1);
  return depths;
}

struct Source {
  const char* name;
  std::string rtf;
  std::size_t texts;
};

std::vector<Source> sources() {
  const auto row = [](const char* name, const std::vector<int>& depths) {
    return Source{name, nested_row(depths), depths.size()};
  };
  // Eight cells a row where each row has one boundary, as pandoc's
  // table_simple.rtf has them; three cells on two boundaries; a nested row
  // of two cells on one.
  std::string simple = "{\\rtf1\\ansi\n\\par\n";
  for (int r = 0; r < 2; ++r) {
    simple += "\\trowd\n\\cellx10836\n";
    for (int c = 0; c < 4; ++c)
      simple += "\\pard \\intbl " + text_word(static_cast<std::size_t>(r * 4 + c)) + " \\cell\n";
    simple += "\\row\n";
  }
  simple += "\\pard\n}\n";
  const std::string three = "{\\rtf1\\ansi\n\\trowd\\cellx2000\\cellx4000\n\\pard\\intbl " +
                            text_word(0) + "\\cell " + text_word(1) + "\\cell " + text_word(2) +
                            "\\cell\\row\n}\n";
  const std::string nested_cells =
      "{\\rtf1\\ansi\n\\trowd\\cellx5000\n\\pard\\intbl\\itap2 " + text_word(0) + "\\nestcell " +
      text_word(1) +
      "\\nestcell\n{\\*\\nesttableprops\\trowd\\cellx2000\\nestrow}\n\\pard\\intbl\\itap1 " +
      text_word(2) + "\\cell\\row\n}\n";
  return {
      row("rising after a nested row", {2, 3, 1}),
      row("cycling from 2 to 8", cycling(20)),
      row("alternating 2 and 3", {2, 3, 2, 3, 2, 3, 1}),
      row("skipping levels", {2, 5, 2, 1}),
      row("a negative depth", {-5, 1}),
      row("nesting for real", {2, 3, 4, 3, 2, 1}),
      {"more cells than boundaries", simple, 8},
      {"three cells on two boundaries", three, 3},
      {"a nested row with more cells than boundaries", nested_cells, 3},
  };
}

struct Target {
  const char* extension;
  std::string reader;  // prints the output's text: the command before its path
  std::string after;   // and after it
};

// The words a conversion's output holds as `reader` reads it, or why none.
std::string read_back(const Source& source, const Target& target) {
  const testing::TempDir dir;
  dir.write("rows.rtf", source.rtf);
  const auto run = run_cli({"convert", "rows.rtf", "--to", target.extension}, dir.path());
  if (run.exit_code != 0) return "exit " + std::to_string(run.exit_code) + ": " + run.out + run.err;
  const fs::path output = dir / (std::string("rows.") + target.extension);
  std::string words;
  for (const std::string& word :
       text_words(shell(target.reader + " " + quoted(output) + target.after).value_or(""))) {
    words += word + " ";
  }
  return words;
}

TEST(RtfTablesCli, EveryTextComesOutOnceInOrderOnEveryTarget) {
  for (const char* tool : {"pandoc", "pdftotext", "soffice"}) {
    if (!shell(std::string("command -v ") + tool + " >/dev/null").has_value())
      GTEST_SKIP() << tool << " is missing";
  }
  const testing::TempDir profile;
  const std::vector<Target> targets = {
      {"txt", "cat", ""},
      {"md", "pandoc -f gfm -t plain", ""},
      {"html", "pandoc -f html -t plain", ""},
      {"docx", "pandoc -f docx -t plain", ""},
      // LibreOffice's reading of the same Word document.
      {"docx",
       "cd " + quoted(profile.path()) + " && soffice -env:UserInstallation=file://" +
           profile.path().string() + " --headless --cat",
       " 2>/dev/null"},
      {"epub", "pandoc -f epub -t plain", ""},
      {"pdf", "pdftotext -layout", " -"},
  };
  for (const Source& source : sources()) {
    SCOPED_TRACE(source.name);
    std::string expected;
    for (std::size_t i = 0; i < source.texts; ++i) expected += text_word(i) + " ";
    // pandoc's reading of the source holds every text, in order.
    const testing::TempDir dir;
    dir.write("rows.rtf", source.rtf);
    std::string pandoc;
    for (const std::string& word :
         text_words(shell("pandoc -f rtf -t plain " + quoted(dir / "rows.rtf")).value_or(""))) {
      pandoc += word + " ";
    }
    EXPECT_EQ(pandoc, expected);
    // The targets convert side by side; each reads back on its own.
    std::vector<std::future<std::string>> read;
    for (const Target& target : targets) {
      read.push_back(
          std::async(std::launch::async, [&source, &target] { return read_back(source, target); }));
    }
    for (std::size_t i = 0; i < targets.size(); ++i) {
      EXPECT_EQ(read[i].get(), expected)
          << targets[i].extension << " read by " << targets[i].reader;
    }
  }
}

}  // namespace
}  // namespace quorvanta
