// The argument definition: what parses, what is a usage error, and the help
// and version texts.
#include <gtest/gtest.h>

#include "cli/command/cli_definition.h"
#include "cli/command/startup.h"

namespace quorvanta::cli {
namespace {

using Kind = ParseOutcome::Kind;

// The program path goes in at index 0, so callers list only what a user types after the program
// name. An empty list therefore becomes a command line of one element, not an empty one. args is
// taken by value, so the insert touches a private copy and the table rows stay as they are.
ParseOutcome parse(std::vector<std::string> args) {
  args.insert(args.begin(), "/usr/bin/quorvanta");
  return parse_cli_arguments(args);
}

// One row of the table: the arguments without the program path, which parse() adds, and the answer
// expected for them. An empty text_part is found at position 0 of every string, so a row with ""
// checks the kind alone; the Parsed rows do this.
struct ParseCase {
  std::vector<std::string> args;
  Kind kind;
  std::string text_part;  // must appear in the output text
};

// The fixture holds no state of its own; it ties the row type to the suite, so each row runs as a
// separate test.
class ParseTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, AnswersTheKindAndText) {
  const ParseCase& c = GetParam();
  const ParseOutcome outcome = parse(c.args);
  // The outcome's text is streamed into each check, so a row that unexpectedly fails to parse
  // shows the parser's own message.
  EXPECT_EQ(outcome.kind, c.kind) << outcome.text;
  EXPECT_NE(outcome.text.find(c.text_part), std::string::npos) << outcome.text;
  // A bare command line is a UsageError too, but it answers with the usage text, as the first row
  // expects. The frame of an "error: " prefix and a closing hint is therefore required only when
  // arguments were given.
  if (c.kind == Kind::UsageError && !c.args.empty()) {
    EXPECT_TRUE(outcome.text.starts_with("error: ")) << outcome.text;
    EXPECT_TRUE(outcome.text.ends_with("For more information, try '--help'.\n")) << outcome.text;
  }
}

// Neighbouring rows mark out one rule. For --focal, "0.5" has no comma and is told "expected X,Y";
// "0.5," has one but an empty second half, so it is "expected numeric X,Y"; "nan,0.5" reads as
// numbers but is refused as not finite; "2,3" parses, so the parser does not enforce the 0 to 1
// range that the help mentions. For --quality, 0 and 101 are refused, and "-q 90", "-q90" and
// "--quality=90" are all accepted. After "--", "-x.png" and "--json" are plain inputs, while an
// empty path is still refused there.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseTable,
    ::testing::Values(
        ParseCase{{}, Kind::UsageError, "Usage: quorvanta <COMMAND>"},
        ParseCase{{"--version"}, Kind::Version, "quorvanta 1.1.0\n"},
        ParseCase{{"-V"}, Kind::Version, "quorvanta 1.1.0\n"},
        ParseCase{{"convert", "--version"}, Kind::UsageError, "unexpected argument '--version'"},
        ParseCase{{"--json", "formats"}, Kind::UsageError, "unexpected argument '--json'"},
        ParseCase{{"formats", "--json"}, Kind::Parsed, ""},
        ParseCase{{"formats", "--json", "--help"}, Kind::Help, "List every registered format"},
        ParseCase{{"frobnicate"}, Kind::UsageError, "unrecognized subcommand 'frobnicate'"},
        ParseCase{{"help", "convert"}, Kind::Help, "Usage: quorvanta convert [OPTIONS] --to <FORMAT> <INPUT>..."},
        ParseCase{{"recipe", "--output-dir", "out", "r1", "a.jpg"}, Kind::Parsed, ""},
        ParseCase{{"run", "--output-dir", "out", "tool.x", "a.jpg"}, Kind::UsageError, "'--output-dir'"},
        ParseCase{{"convert", "--output-dir", "out", "--to", "png", "a.jpg"}, Kind::UsageError, "'--output-dir'"},
        ParseCase{{"recipe", "--focal", "0.5", "r", "a"}, Kind::UsageError, "'--focal <X,Y>': expected X,Y"},
        ParseCase{{"recipe", "--focal", "a,0.5", "r", "a"}, Kind::UsageError, "expected numeric X,Y"},
        ParseCase{{"recipe", "--focal", "0.5,", "r", "a"}, Kind::UsageError, "expected numeric X,Y"},
        ParseCase{{"recipe", "--focal", "0.2,0.8,1", "r", "a"}, Kind::UsageError, "expected numeric X,Y"},
        ParseCase{{"recipe", "--focal", " 0.2,0.8", "r", "a"}, Kind::UsageError, "expected numeric X,Y"},
        ParseCase{{"recipe", "--focal", "nan,0.5", "r", "a"}, Kind::UsageError, "expected finite numbers"},
        ParseCase{{"recipe", "--focal", "0.5,inf", "r", "a"}, Kind::UsageError, "expected finite numbers"},
        ParseCase{{"recipe", "--focal", "2,3", "r", "a"}, Kind::Parsed, ""},
        ParseCase{{"convert", "-q", "90", "--to", "jpg", "a"}, Kind::Parsed, ""},
        ParseCase{{"convert", "--quality=90", "--to=jpg", "a"}, Kind::Parsed, ""},
        ParseCase{{"convert", "-q90", "--to", "jpg", "a"}, Kind::Parsed, ""},
        ParseCase{{"convert", "--quality", "0", "--to", "jpg", "a"}, Kind::UsageError, "'--quality <QUALITY>'"},
        ParseCase{{"convert", "--quality", "101", "--to", "jpg", "a"}, Kind::UsageError, "'--quality <QUALITY>'"},
        ParseCase{{"convert", "--quality", "high", "--to", "jpg", "a"}, Kind::UsageError, "invalid value 'high'"},
        ParseCase{{"operations", "--kind", "Tool"}, Kind::UsageError, "[possible values: convert, tool, action]"},
        ParseCase{{"convert", "--collision", "Space", "--to", "png", "a"}, Kind::UsageError,
                  "[possible values: space, paren]"},
        ParseCase{{"convert", "--json", "--json", "--to", "png", "a"}, Kind::UsageError,
                  "'--json' cannot be used multiple times"},
        ParseCase{{"convert", "--to", "png"}, Kind::UsageError, "<INPUT>..."},
        ParseCase{{"convert", "a.png"}, Kind::UsageError, "--to <FORMAT>"},
        ParseCase{{"run"}, Kind::UsageError, "<OPERATION_ID>"},
        ParseCase{{"convert", "--to"}, Kind::UsageError, "a value is required for '--to <FORMAT>'"},
        ParseCase{{"inspect", "-x.png"}, Kind::UsageError, "unexpected argument '-x.png'"},
        ParseCase{{"inspect", "--", "-x.png"}, Kind::Parsed, ""},
        ParseCase{{"inspect", "--", "--json"}, Kind::Parsed, ""},
        ParseCase{{"formats", "--json=yes"}, Kind::UsageError, "unexpected value 'yes'"},
        ParseCase{{"operations", "--kind", "tool", "--available"}, Kind::Parsed, ""},
        ParseCase{{"run", std::string("op\xff"), "a"}, Kind::UsageError, "invalid UTF-8"},
        // An empty path would name the working folder.
        ParseCase{{"inspect", ""}, Kind::UsageError, "a value is required for '<INPUT>...' but none was supplied"},
        ParseCase{{"menus", "a.png", ""}, Kind::UsageError, "a value is required for '<INPUT>...'"},
        ParseCase{{"convert", "--to", "jpg", "--", ""}, Kind::UsageError, "a value is required for '<INPUT>...'"},
        ParseCase{{"run", "tool.x", "--out-dir", "", "a"}, Kind::UsageError, "a value is required for '--out-dir <DIR>'"},
        ParseCase{{"convert", "--out-dir=", "--to", "jpg", "a"}, Kind::UsageError, "'--out-dir <DIR>'"},
        ParseCase{{"recipe", "r", ""}, Kind::UsageError, "a value is required for '<INPUT>...'"},
        ParseCase{{"duplicates", ""}, Kind::UsageError, "a value is required for '<PATH>...'"},
        ParseCase{{"duplicates", "--csv", "", "."}, Kind::UsageError, "a value is required for '--csv <FILE>'"}));

// These checks look inside the parsed record, which the table above does not: where each value
// lands, in what order, and what a field holds when its option is absent.
TEST(CliDefinition, RecordsKeepValuesInOrderAndDefaults) {
  // Options stand before and after the input on purpose. The second --param follows x.png and must
  // still join the first one, and neither it nor its value may be taken for an input. Repeating
  // --param appends, whereas repeating --json is a usage error.
  const ParseOutcome run = parse({"run", "tool.image.adjust", "--param", "a=1", "x.png", "--param", "b=2",
                                  "--collision", "paren"});
  ASSERT_EQ(run.kind, Kind::Parsed) << run.text;
  // The kind has to be asserted first: std::get throws when the command holds another record, and
  // the parser's message would then be lost.
  const auto& args = std::get<RunArgs>(run.cli.command);
  // The first positional becomes the operation id and the ones after it become inputs, so x.png is
  // the only path here.
  EXPECT_EQ(args.operation_id, "tool.image.adjust");
  EXPECT_EQ(args.params, (std::vector<std::string>{"a=1", "b=2"}));
  EXPECT_EQ(args.inputs.paths, (std::vector<std::filesystem::path>{"x.png"}));
  EXPECT_EQ(args.output.collision, core::CollisionStyle::ParenNumber);
  // Without --out-dir the field stays empty instead of receiving some default folder, so later
  // code can tell "not given" from a chosen folder.
  EXPECT_FALSE(args.output.out_dir);

  // The second coordinate has a sign and an exponent: -1e-1 is -0.1. The minus sits inside the
  // value, after the comma, so it does not start a new option. --enlarge comes after the inputs
  // and must not be collected as a third path.
  const ParseOutcome recipe = parse({"recipe", "--output-dir", "out", "--focal", "0.25,-1e-1", "r1", "a.jpg",
                                     "b.jpg", "--enlarge"});
  ASSERT_EQ(recipe.kind, Kind::Parsed) << recipe.text;
  const auto& r = std::get<RecipeArgs>(recipe.cli.command);
  EXPECT_EQ(r.id, "r1");
  // recipe accepts the spelling --output-dir and stores it in out_dir; run and convert refuse that
  // spelling in the table above.
  EXPECT_EQ(r.output.out_dir, std::filesystem::path("out"));
  // No --collision was given, so this is the default, the style that the help shows as "space".
  EXPECT_EQ(r.output.collision, core::CollisionStyle::SpaceNumber);
  ASSERT_TRUE(r.focal);
  EXPECT_DOUBLE_EQ(r.focal->first, 0.25);
  EXPECT_DOUBLE_EQ(r.focal->second, -0.1);
  EXPECT_TRUE(r.enlarge);
  EXPECT_EQ(r.inputs.paths.size(), 2u);

  // The text given to --kind arrives as an enum value. Matching is case-sensitive: the table
  // refuses "Tool" and accepts "tool".
  const ParseOutcome kind = parse({"operations", "--kind", "action"});
  ASSERT_EQ(kind.kind, Kind::Parsed);
  EXPECT_EQ(std::get<OperationsArgs>(kind.cli.command).kind, core::OperationClass::Action);

  // Paths keep their bytes, even when they are not UTF-8.
  const ParseOutcome bytes = parse({"inspect", std::string("caf\xe9.png")});
  ASSERT_EQ(bytes.kind, Kind::Parsed) << bytes.text;
  // The byte e9 followed by a dot is not valid UTF-8. native() compares the stored bytes without a
  // conversion, so a parser that replaced or dropped the byte would fail here. An operation id is
  // stricter: the table refuses one that holds the byte ff.
  EXPECT_EQ(std::get<InspectArgs>(bytes.cli.command).inputs.paths.front().native(), "caf\xe9.png");
}

TEST(CliDefinition, LongHelpEndsWithTheClosingTextAndShortHelpLeavesItOut) {
  // Both ends of the closing text are pinned word for word, so a change to the stated defaults or
  // limits has to be made here as well.
  EXPECT_TRUE(kClosingText.starts_with("Defaults: outputs beside each source;"));
  EXPECT_TRUE(kClosingText.ends_with("Limits: 512 MiB input, 16384 px per dimension, 1 GiB decoder allocation."));
  // The empty name stands for the root command, which gets the flag alone; the other two put their
  // name in front of it, giving for example {"run", "--help"}.
  for (std::string_view name : {"", "run", "convert"}) {
    std::vector<std::string> long_args = {"--help"};
    std::vector<std::string> short_args = {"-h"};
    if (!name.empty()) {
      long_args.insert(long_args.begin(), std::string(name));
      short_args.insert(short_args.begin(), std::string(name));
    }
    const ParseOutcome long_help = parse(long_args);
    const ParseOutcome short_help = parse(short_args);
    ASSERT_EQ(long_help.kind, Kind::Help);
    // The closing text must be the very end of the long help, with one newline after it, so
    // nothing may be printed below it.
    EXPECT_TRUE(long_help.text.ends_with(std::string(kClosingText) + "\n")) << name;
    EXPECT_EQ(short_help.text.find("Exit codes:"), std::string::npos) << name;
    EXPECT_NE(short_help.text.find("see more with '--help'"), std::string::npos) << name;
  }
  // Other subcommands have one help for both forms.
  EXPECT_EQ(parse({"recipe", "-h"}).text, parse({"recipe", "--help"}).text);
  // Three ways of asking, "recipe -h", "recipe --help" and "help recipe", must give identical
  // text.
  EXPECT_EQ(parse({"help", "recipe"}).text, parse({"recipe", "--help"}).text);
}

TEST(CliDefinition, HelpShowsTheProgramTexts) {
  const std::string root = parse({"--help"}).text;
  std::size_t previous = 0;
  // The expected names and descriptions come from the command definition itself, so a subcommand
  // added there is checked without a change to this loop.
  for (const CommandDef& command : build_cli_command()) {
    // The two spaces after the name match the gap before the description column, so a name used in
    // running prose, followed by one space, is not mistaken for the list entry.
    const std::size_t at = root.find(std::string(command.name) + "  ");
    // This must stop the test before the order check: npos is the largest size_t and would pass as
    // being greater than the previous position.
    ASSERT_NE(at, std::string::npos) << command.name;
    EXPECT_GT(at, previous) << "subcommands keep their order";
    previous = at;
    EXPECT_NE(root.find(command.about), std::string::npos) << command.about;
  }
  EXPECT_NE(root.find("Print this message or the help of the given subcommand(s)"), std::string::npos);

  const std::string recipe = parse({"recipe", "--help"}).text;
  // The bracketed value lists and the default are part of the expected text, so renaming a choice
  // or changing a default shows up here.
  for (std::string_view part : {"Usage: quorvanta recipe [OPTIONS] <ID> <INPUT>...",
                                "--focal <X,Y>", "Focus point, with both coordinates between 0 and 1",
                                "--fit <FIT>", "[possible values: fill, pad]", "[possible values: color, blur]",
                                "--color <RRGGBB>", "Collision suffix: 'stem 2.ext' or 'stem (2).ext' [default: space]"}) {
    EXPECT_NE(recipe.find(part), std::string::npos) << part;
  }
  // The spelling is accepted by the parser but kept out of the help. The search leaves off the
  // leading dashes, so a mention in prose would be caught too.
  EXPECT_EQ(recipe.find("output-dir"), std::string::npos);
  const std::string duplicates = parse({"duplicates", "--help"}).text;
  EXPECT_NE(duplicates.find("Save a CSV report; an existing destination is never overwritten"), std::string::npos);
  const std::string run = parse({"run", "--help"}).text;
  EXPECT_NE(run.find("--param <KEY=VALUE>"), std::string::npos);
  EXPECT_NE(run.find("Typed catalog parameter; repeat for multiple keys"), std::string::npos);
}

// Every help reads as words: no milestone names or broken grammar.
TEST(CliDefinition, HelpTextsReadAsWords) {
  const std::string root = parse({"--help"}).text;
  EXPECT_NE(root.find("Execute a catalog operation; each input runs independently"),
            std::string::npos);
  const std::string convert = parse({"convert", "--help"}).text;
  EXPECT_NE(convert.find("Conversions strip EXIF, XMP and IPTC;"), std::string::npos);
  // Pointers let one loop search both whole texts without copying them. The root text includes the
  // description of each subcommand, so those are covered as well.
  for (const std::string* text : {&root, &convert}) {
    for (std::string_view wrong : {"Each inputs", "M1 ", "in M1"}) {
      EXPECT_EQ(text->find(wrong), std::string::npos) << wrong;
    }
  }
}

}  // namespace
}  // namespace quorvanta::cli

namespace quorvanta::cli {
namespace {

// Unlike ParseCase, these rows spell out the program name themselves, because the arguments go
// straight to json_requested() without passing through parse().
struct PrescanCase {
  std::vector<std::string> args;
  bool json;
};

class JsonPrescan : public ::testing::TestWithParam<PrescanCase> {};

// The scan looks at raw arguments and does not need them to parse. {"--json", "formats"} answers
// true here although the parser refuses that order as a usage error.
TEST_P(JsonPrescan, StopsAtTheSeparatorAndMatchesExactly) {
  EXPECT_EQ(json_requested(GetParam().args), GetParam().json);
}

// Position matters only relative to "--": the last row has --json before the separator and counts,
// while the third has it after and does not. Neither "--json=1" nor the shortened "--js" counts as
// the flag.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonPrescan,
    ::testing::Values(PrescanCase{{"quorvanta", "--json", "formats"}, true},
                      PrescanCase{{"quorvanta", "formats", "--json"}, true},
                      PrescanCase{{"quorvanta", "inspect", "--", "--json"}, false},
                      PrescanCase{{"quorvanta", "formats", "--json=1"}, false},
                      PrescanCase{{"quorvanta", "formats", "--js"}, false},
                      PrescanCase{{"quorvanta", "convert", "a.png", "--to", "png", "--json", "--", "x"}, true}));

}  // namespace
}  // namespace quorvanta::cli
