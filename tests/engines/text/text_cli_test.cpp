// The text engines through the built quorvanta, as a user runs them; every
// written subtitle file is read back by ffprobe and every literal Markdown
// file by the cmark-gfm command-line tool.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/exe/cli_process.h"
#include "tests/support/temp_dir.h"

namespace quorvanta {
namespace {

using testing::quoted;
using testing::shell;

namespace fs = std::filesystem;
using testing::read_file;
using testing::run_cli;

// The standard output of `command`, or nothing when it fails.
// The cue start times ffprobe reads, in milliseconds, in file order.
std::vector<std::string> ffprobe_starts(const fs::path& file) {
  // The demuxer is named outright, so ffprobe does not guess the format from the content. Any
  // extension other than .srt is read as WebVTT.
  const std::string demuxer = file.extension() == ".srt" ? "srt" : "webvtt";
  // Each packet is one cue, and p=0 leaves the section name out of the line, so a line starts with
  // the time itself.
  const auto out = shell("ffprobe -v error -f " + demuxer +
                         " -select_streams s:0 -show_entries packet=pts_time -of csv=p=0 " + quoted(file));
  EXPECT_TRUE(out.has_value()) << file;
  // The times stay the text ffprobe prints, seconds with six decimals such as "3.000000", and are
  // compared as strings. If the command fails, that is recorded and the list stays empty.
  std::vector<std::string> starts;
  std::istringstream lines(out.value_or(""));
  for (std::string line; std::getline(lines, line);) starts.push_back(line);
  return starts;
}

std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  // A directory iterator gives entries in no fixed order, so the names are sorted before they are
  // compared.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(TextCli, ListsBothEnginesAndTheirTenOperations) {
  const testing::TempDir dir;
  const auto engines = run_cli({"engines"}, dir.path());
  ASSERT_EQ(engines.exit_code, 0) << engines.err;
  // The tab is part of the match, as are the version and the count, so a change to any of them has
  // to be made here as well.
  EXPECT_NE(engines.out.find("text 1.1.0\t6 operations available"), std::string::npos) << engines.out;
  EXPECT_NE(engines.out.find("text-subtitles 1.1.0\t4 operations available"), std::string::npos);
  const auto operations = run_cli({"operations", "--available"}, dir.path());
  ASSERT_EQ(operations.exit_code, 0) << operations.err;
  for (const char* id : {"convert.txt.md", "convert.txt.html", "convert.txt.srt", "convert.txt.vtt", "convert.md.txt",
                         "convert.md.html", "convert.srt.vtt", "convert.srt.txt", "convert.vtt.srt", "convert.vtt.txt"}) {
    // The tab after the id ends the match, so a longer id that merely begins with this one does
    // not count.
    EXPECT_NE(operations.out.find(std::string(id) + "\t"), std::string::npos) << id;
  }
}

// The steps build on each other: files written early are the inputs of later conversions, so their
// order and names matter. Plain prose, stamped text and cue text each take a different way to
// their timings before the round trip begins.
TEST(TextCli, SubtitlesRoundTheFormatsAndFfprobeReadsEveryOne) {
  const testing::TempDir dir;
  dir.write("talk.txt",
            "Welcome to the talk. Today we look at subtitles and how their timings are estimated.\n\n"
            "The second paragraph is short. It ends here.\n");
  const auto prose = run_cli({"run", "convert.txt.srt", "talk.txt"}, dir.path());
  ASSERT_EQ(prose.exit_code, 0) << prose.err;
  EXPECT_NE(prose.out.find("note: Timings were estimated from reading speed (15 characters per second); adjust "
                           "them to match the video."),
            std::string::npos)
      << prose.out;
  const auto prose_starts = ffprobe_starts(dir / "talk.srt");
  // Only a lower bound on the number of cues is fixed, because where the prose is split is up to
  // the estimate. The first cue has to start at zero.
  ASSERT_GE(prose_starts.size(), 2u);
  EXPECT_EQ(prose_starts[0], "0.000000");

  // With stamps in the text no estimate is announced. A cue lasts until the next stamp, so the
  // first runs from 1 s to 3 s; the last has no successor and ends one second after its start.
  dir.write("transcript.txt", "[00:00:01] Hello there\n[00:00:03] And goodbye\n");
  const auto transcript = run_cli({"run", "convert.txt.srt", "transcript.txt"}, dir.path());
  ASSERT_EQ(transcript.exit_code, 0) << transcript.err;
  EXPECT_EQ(transcript.out.find("note:"), std::string::npos) << transcript.out;
  EXPECT_EQ(read_file(dir / "transcript.srt"),
            "1\n00:00:01,000 --> 00:00:03,000\nHello there\n\n2\n00:00:03,000 --> 00:00:04,000\nAnd goodbye\n\n");
  EXPECT_EQ(ffprobe_starts(dir / "transcript.srt"), (std::vector<std::string>{"1.000000", "3.000000"}));

  // A subtitle file fed in as text keeps its timings (without spaces around
  // the arrow, detection takes it for plain text).
  dir.write("cues.txt", "1\n00:00:02,000-->00:00:05,000\nKept\n");
  const auto kept = run_cli({"run", "convert.txt.vtt", "cues.txt"}, dir.path());
  ASSERT_EQ(kept.exit_code, 0) << kept.err;
  EXPECT_NE(kept.out.find("note: This text already contained subtitle cues; their timings were kept."),
            std::string::npos)
      << kept.out;
  EXPECT_EQ(ffprobe_starts(dir / "cues.vtt"), std::vector<std::string>{"2.000000"});

  const auto to_vtt = run_cli({"convert", "talk.srt", "--to", "vtt"}, dir.path());
  ASSERT_EQ(to_vtt.exit_code, 0) << to_vtt.err;
  EXPECT_EQ(ffprobe_starts(dir / "talk.vtt"), prose_starts);
  // Moving the file to a new stem makes the way back write back.srt, so talk.srt remains for the
  // comparison.
  fs::rename(dir / "talk.vtt", dir / "back.vtt");
  const auto to_srt = run_cli({"run", "convert.vtt.srt", "back.vtt"}, dir.path());
  ASSERT_EQ(to_srt.exit_code, 0) << to_srt.err;
  EXPECT_EQ(ffprobe_starts(dir / "back.srt"), prose_starts);
  // Beyond equal start times, SRT to VTT and back has to give the same bytes, which covers end
  // times, numbering and text too.
  EXPECT_EQ(read_file(dir / "back.srt"), read_file(dir / "talk.srt"));

  ASSERT_EQ(run_cli({"run", "convert.srt.txt", "transcript.srt"}, dir.path()).exit_code, 0);
  // transcript.txt is already there as the source of the earlier step, so the output takes the
  // next free name and does not replace it. The same happens to cues.txt below.
  EXPECT_EQ(read_file(dir / "transcript 2.txt"), "Hello there\nAnd goodbye\n");
  ASSERT_EQ(run_cli({"run", "convert.vtt.txt", "cues.vtt"}, dir.path()).exit_code, 0);
  EXPECT_EQ(read_file(dir / "cues 2.txt"), "Kept\n");
}

TEST(TextCli, LiteralMarkdownHoldsOnlyParagraphsOfTheSourceText) {
  const testing::TempDir dir;
  // Almost every line would be Markdown syntax if copied unchanged: heading, lists, indented code,
  // quote, rule, emphasis, link, code span, tag, entity, and the two hard breaks made by trailing
  // spaces and a trailing backslash.
  const std::string text =
      "# not a heading\n1. not a list\n- nor this\n    not code\n\tnor this\n> no quote\n***\n"
      "a_b *c* [d](e) `f` <g> &amp; h!|~={}+\nline with trailing spaces  \nlast\\\n";
  dir.write("plain.txt", text);
  ASSERT_EQ(run_cli({"run", "convert.txt.md", "plain.txt"}, dir.path()).exit_code, 0);
  // The XML form prints the parsed tree, so any piece of text that was taken as syntax shows up as
  // an element of its own.
  const auto xml = shell("cmark-gfm -t xml " + quoted(dir / "plain.md"));
  ASSERT_TRUE(xml.has_value());
  std::istringstream lines(*xml);
  std::string visible;
  for (std::string line; std::getline(lines, line);) {
    const std::size_t at = line.find_first_not_of(' ');
    const std::string tag = line.substr(at);
    if (tag.starts_with("<?xml") || tag.starts_with("<!DOCTYPE") || tag.starts_with("<document") ||
        tag.starts_with("</document") || tag.starts_with("<paragraph") || tag.starts_with("</paragraph")) {
      continue;
    }
    // Either kind of break stands for one line end of the source.
    if (tag == "<softbreak />" || tag == "<linebreak />") {
      visible += '\n';
    } else {
      // Only text may remain at this point. A heading, list, code or link element stops the test
      // and is shown in the message.
      ASSERT_TRUE(tag.starts_with("<text xml:space=\"preserve\">")) << tag;
      std::string value = tag.substr(tag.find('>') + 1);
      value = value.substr(0, value.rfind("</text>"));
      // The ampersand is decoded last. Done first, "&amp;lt;" would become "&lt;" and then wrongly
      // "<".
      for (const auto& [entity, character] : std::vector<std::pair<std::string, std::string>>{
               {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}}) {
        // The search resumes after the character just written, so the source's own "&amp;",
        // printed as "&amp;amp;", is decoded once and comes out as "&amp;".
        for (std::size_t k = value.find(entity); k != std::string::npos; k = value.find(entity, k + 1)) {
          value.replace(k, entity.size(), character);
        }
      }
      visible += value;
    }
  }
  // CommonMark drops a line's trailing spaces and turns them into a break.
  std::string expected = text;
  // No break follows the last line, so the final line end has no counterpart in the tree. The four
  // spaces and the tab at line starts are not adjusted, so they have to survive the conversion.
  expected.pop_back();
  expected.replace(expected.find("spaces  \n"), 9, "spaces\n");
  EXPECT_EQ(visible, expected);
}

TEST(TextCli, MarkdownBecomesASafePage) {
  const testing::TempDir dir;
  // One sample for each rule: a link with a script scheme, three links that are kept (absolute,
  // path and fragment), an image, and a raw HTML block.
  dir.write("notes.md",
            "# Notes\n\n[bad](javascript:alert(1)) [good](https://example.org) [local](/path) [here](#frag)\n\n"
            "![a picture](p.png)\n\n<script>alert(1)</script>\n");
  const auto page = run_cli({"run", "convert.md.html", "notes.md"}, dir.path());
  ASSERT_EQ(page.exit_code, 0) << page.err;
  const std::string html = read_file(dir / "notes.html");
  // The refused link loses its anchor but keeps its label, while the other three keep their
  // targets unchanged.
  EXPECT_NE(html.find("<p>bad <a href=\"https://example.org\">good</a> <a href=\"/path\">local</a> "
                      "<a href=\"#frag\">here</a></p>"),
            std::string::npos)
      << html;
  // The image is replaced by its description, and below it the raw HTML appears as escaped text.
  EXPECT_NE(html.find("<p>a picture</p>"), std::string::npos);
  EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_EQ(html.find("javascript"), std::string::npos);
}

// A form feed is a line end on the way into a cue too: the words on either
// side of it stay apart.
TEST(TextCli, FormFeedsKeepWordsApartInCues) {
  const testing::TempDir dir;
  dir.write("pages.txt", "The first page ends here.\fPage two begins.\n");
  ASSERT_EQ(run_cli({"run", "convert.txt.srt", "pages.txt"}, dir.path()).exit_code, 0);
  const std::string srt = read_file(dir / "pages.srt");
  // The exact cues are left open here. The two words must not be joined, and the next check makes
  // sure the second page was not simply dropped.
  EXPECT_EQ(srt.find("here.Page"), std::string::npos) << srt;
  EXPECT_NE(srt.find("Page two begins."), std::string::npos) << srt;
  EXPECT_FALSE(ffprobe_starts(dir / "pages.srt").empty());

  // In a subtitle file a form feed is white space, as WebVTT has it: between
  // the words of a cue and around the arrow of a timing line.
  dir.write("break.srt", "1\n00:00:01,000 --> 00:00:02,000\nPage\fbreak\n");
  ASSERT_EQ(run_cli({"convert", "break.srt", "--to", "vtt"}, dir.path()).exit_code, 0);
  EXPECT_EQ(read_file(dir / "break.vtt"), "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nPage break\n\n");
  // The first line of the block, "form feed", is a cue identifier and is missing from the SRT,
  // which numbers the cue instead. Form feeds stand before the start time, on both sides of the
  // arrow and after the end time.
  dir.write("spaced.vtt", "WEBVTT\n\nform feed\n\f00:00:00.000\f-->\f00:00:01.000\f\ntext2\n");
  ASSERT_EQ(run_cli({"convert", "spaced.vtt", "--to", "srt"}, dir.path()).exit_code, 0);
  EXPECT_EQ(read_file(dir / "spaced.srt"), "1\n00:00:00,000 --> 00:00:01,000\ntext2\n\n");
}

// Cue settings a WebVTT parser ignores, and the coordinates some SRT
// writers add, leave the cue: the conversion keeps every cue FFmpeg reads.
TEST(TextCli, CueSettingsAndCoordinatesDoNotCostACue) {
  const testing::TempDir dir;
  dir.write("only.vtt", "WEBVTT\n\n00:00.000 --> 00:02.000 align;start\nText\n");
  // The malformed settings are a "vertical" without a value, a "position" cut off from its value
  // by a space, and an unknown "align" value. Each cue also has text of its own.
  dir.write("settings.vtt",
            "WEBVTT\n\n00:01.000 --> 00:02.000 line:0 vertical\nOne\n\n00:03.000 --> 00:04.000 position :50%\nTwo\n\n"
            "00:05.000 --> 00:06.000 align:middle2\nThree\n");
  dir.write("placed.srt",
            "1\n00:00:01,000 --> 00:00:02,000 X1:40 X2:600 Y1:20 Y2:50\nOne\n\n2\n00:00:03,000 --> 00:00:04,000\nTwo\n");
  for (const auto& [source, target] : {std::pair{"only.vtt", "srt"}, std::pair{"settings.vtt", "srt"},
                                       std::pair{"placed.srt", "vtt"}}) {
    SCOPED_TRACE(source);
    const auto run = run_cli({"convert", source, "--to", target}, dir.path());
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_EQ(run.out.find("skipped"), std::string::npos) << run.out;
    const fs::path output = dir / (fs::path(source).stem().string() + "." + target);
    // ffprobe lists a cue's settings (or coordinates) after its start, on
    // lines of their own: the starts alone are compared.
    std::vector<std::string> peer;
    // The expected starts come from ffprobe reading the source, so the conversion is measured
    // against another parser and not against fixed numbers.
    for (std::string start : ffprobe_starts(dir / source)) {
      start = start.substr(0, start.find(','));
      if (!start.empty()) peer.push_back(start);
    }
    EXPECT_EQ(ffprobe_starts(output), peer);
    // Without this check two empty lists would compare equal and the case would pass with no cue
    // at all.
    EXPECT_FALSE(peer.empty());
  }
  // The short form without hours is accepted, and the SRT writes the hours out in full.
  EXPECT_EQ(read_file(dir / "only.srt"), "1\n00:00:00,000 --> 00:00:02,000\nText\n\n");
}

// UTF-16LE without a byte-order mark is told by its NUL bytes: it converts
// as its UTF-8 form does.
TEST(TextCli, UnmarkedUtf16TextConvertsAsItsUtf8Form) {
  // Follows each character with a NUL byte, so "A" becomes 41 00. That is correct UTF-16LE for
  // ASCII only, which is all the samples below contain.
  const auto utf16le = [](std::string_view ascii) {
    std::string out;
    for (const char c : ascii) {
      out += c;
      out += '\0';
    }
    return out;
  };
  const std::pair<std::string, std::string> cases[] = {
      {"srt", "1\r\n00:00:01,000 --> 00:00:02,000\r\nHello\r\n\r\n2\r\n00:00:03,000 --> 00:00:04,000\r\nThere\r\n"},
      {"vtt", "WEBVTT\n\n00:01.000 --> 00:02.000\nHello\n"},
      {"txt", "A plain text saved by a program that writes UTF-16.\nIts second line.\n"},
  };
  for (const auto& [extension, text] : cases) {
    SCOPED_TRACE(extension);
    // Subtitles are turned into text, but a text file needs another target, so it becomes SRT.
    const std::string target = extension == "txt" ? "srt" : "txt";
    // Two folders let both forms use the same file name, so their outputs are named alike and
    // neither gets a numbered name.
    const testing::TempDir wide;
    const testing::TempDir narrow;
    wide.write("words." + extension, utf16le(text));
    narrow.write("words." + extension, text);
    const auto run = run_cli({"convert", "words." + extension, "--to", target}, wide.path());
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    ASSERT_EQ(run_cli({"convert", "words." + extension, "--to", target}, narrow.path()).exit_code, 0);
    EXPECT_EQ(read_file(wide / ("words." + target)), read_file(narrow / ("words." + target)));
  }
}

TEST(TextCli, ABrokenSubtitleFailsAndLeavesTheFolderAsItWas) {
  const testing::TempDir dir;
  // The cue starts at 5 s and ends at 2 s. It is the only cue, and the whole conversion has to
  // fail over it.
  const std::string broken = "1\n00:00:05,000 --> 00:00:02,000\nEnds before it starts\n";
  dir.write("broken.srt", broken);
  const auto run = run_cli({"convert", "broken.srt", "--to", "vtt"}, dir.path());
  EXPECT_EQ(run.exit_code, 1);
  // Both streams are searched together, so the test does not fix which one carries the message.
  EXPECT_NE((run.out + run.err).find("invalid subtitle header, cue or timestamp"), std::string::npos)
      << run.out << run.err;
  // The listing includes names that begin with a dot, so a leftover hidden temporary file would
  // fail this as surely as a partial output.
  EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"broken.srt"});
  EXPECT_EQ(read_file(dir / "broken.srt"), broken);
}

}  // namespace
}  // namespace quorvanta
