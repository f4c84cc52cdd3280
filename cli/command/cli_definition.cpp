/*
 * Describes the command line as constant tables and renders help and usage text from them. Small
 * constexpr builders produce ArgDef values, per-command arrays collect them, and kCommands ties
 * each array to a name and summary. The parser walks the same arrays, so an entry changed here
 * alters both what is accepted and what help prints. The ids are the shared key: the parser stores
 * values under them and build_record reads them back by literal text, so a renamed id needs the
 * same rename there.
 */
#include "cli/command/cli_definition.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>


namespace quorvanta::cli {

// The extern declaration in the header gives this const external linkage; without it the
// definition would be local to this file. The text has no final line break because cli_help_text
// adds one.
const std::string_view kClosingText =
    "Defaults: outputs beside each source; collisions use 'stem 2.ext' (space); JPEG quality 90; "
    "JPEG background #FFFFFF; WebP is lossless. Existing files are never overwritten. --out-dir must "
    "already exist; an invalid destination exits 1.\n"
    "\n"
    "Exit codes: 0 all succeeded; 1 any input/job failed or was canceled; 2 usage error (unknown "
    "option/format/parameter or invalid value); 3 a catalog operation is unavailable, with its "
    "reason; 6 some items failed; JSON status `partial`; completed items are reported. A registered "
    "target such as bmp is valid syntax: an unavailable directed conversion exits 3. In a mixed "
    "batch, input/job failures take precedence over unavailable items, which take precedence over "
    "partial results (exit 6).\n"
    "\n"
    "Use -- before filenames beginning with '-'. Ctrl-C or SIGTERM during convert, run or recipe "
    "cancels the running job through the core's cooperative cancellation and exits 1 after its "
    "staged files are removed; nothing partial is left behind.\n"
    "\n"
    "run --param accepts KEY=VALUE according to the catalog schema: integers, floats, true/false, "
    "enum keys, #RRGGBB (or R,G,B), text and file paths. Structured values use JSON: time range "
    "{\"start\":0,\"end\":1}, rectangle {\"x\":0,\"y\":0,\"width\":1,\"height\":1}, arrays for "
    "page_list (one-based), ordering (zero-based), times, and regions "
    "[{\"rect\":{...},\"time\":{...}}]. An image region may also include "
    "\"stroke\":{\"points\":[[x,y],...],\"width\":24} in upright pixel coordinates; rect must "
    "contain the entire round brush, including caps. An image region may include "
    "\"style\":\"solid\"|\"pixelate\"|\"blur\"; omitted style uses mode. Clean for sharing accepts "
    "an empty regions array. Get colors (tool.image.palette) accepts colors as 1 to 10 "
    "comma-separated #RRGGBB codes; when given, the card uses exactly those and count is ignored. "
    "Rectangle-only regions and optional video time intervals remain supported. Quote colors/JSON "
    "for your shell.\n"
    "\n"
    "Conversions strip EXIF, XMP and IPTC; ICC is copied when supported, without color-space conversion (CMYK and Lab "
    "images are converted to sRGB). Animated "
    "images are rejected. Limits: 512 MiB input, 16384 px per dimension, 1 GiB decoder allocation.";

namespace {

// build_record tests for convert and tool and takes whatever remains as action, so a fourth word
// here needs its own branch there.
constexpr std::string_view kKinds[] = {"convert", "tool", "action"};
// Only paren is looked for when the record is filled; space works by leaving OutputArgs at its
// default style.
constexpr std::string_view kCollisions[] = {"space", "paren"};
constexpr std::string_view kFits[] = {"fill", "pad"};
constexpr std::string_view kPads[] = {"color", "blur"};

constexpr std::string_view kOutDirHelp = "Existing destination directory (default: beside each source)";
constexpr std::string_view kCollisionHelp = "Collision suffix: 'stem 2.ext' or 'stem (2).ext'";

// Leaves check at Text, which accepts the empty string that the parser stores to mark a flag as
// present.
constexpr ArgDef flag(std::string_view id, std::string_view help = {}) {
  ArgDef arg;
  arg.id = id;
  arg.shape = ArgShape::Flag;
  arg.help = help;
  return arg;
}

constexpr ArgDef option(std::string_view id, std::string_view value_name, std::string_view help = {},
                        ValueCheck check = ValueCheck::Text) {
  ArgDef arg;
  arg.id = id;
  arg.shape = ArgShape::Option;
  arg.value_name = value_name;
  arg.help = help;
  arg.check = check;
  return arg;
}

// Keeps only a span over the words, so the array passed in must have static storage, as the tables
// above do.
constexpr ArgDef choice(std::string_view id, std::string_view value_name,
                        std::span<const std::string_view> choices, std::string_view help = {}) {
  ArgDef arg = option(id, value_name, help, ValueCheck::Choice);
  arg.choices = choices;
  return arg;
}

// A positional built here is required. One with many = true must come last in its table, because
// the parser keeps handing it values and never moves on to a later positional.
constexpr ArgDef positional(std::string_view id, std::string_view value_name, bool many,
                            ValueCheck check) {
  ArgDef arg;
  arg.id = id;
  arg.shape = ArgShape::Positional;
  arg.value_name = value_name;
  arg.check = check;
  arg.required = true;
  arg.repeatable = many;
  return arg;
}

// The alias is a second spelling only: values are stored under the id, so --output-dir on recipe
// is read back as out-dir, as on the other commands.
constexpr ArgDef out_dir(std::string_view hidden_alias = {}) {
  ArgDef arg = option("out-dir", "DIR", kOutDirHelp, ValueCheck::Path);
  arg.hidden_alias = hidden_alias;
  return arg;
}

constexpr ArgDef collision() {
  ArgDef arg = choice("collision", "COLLISION", kCollisions, kCollisionHelp);
  // Shown in help only; the parser never stores it. The effective default is the initializer of
  // OutputArgs::collision, and the two have to agree.
  arg.default_value = "space";
  return arg;
}

constexpr ArgDef inputs() { return positional("INPUT", "INPUT", true, ValueCheck::Path); }

// Like the two modifiers below, takes and returns the definition by value, so it can be nested
// around a builder inside a constexpr table.
constexpr ArgDef required(ArgDef arg) {
  arg.required = true;
  return arg;
}

constexpr ArgDef with_short(ArgDef arg, char name) {
  arg.short_name = name;
  return arg;
}

constexpr ArgDef repeatable(ArgDef arg) {
  arg.repeatable = true;
  return arg;
}

constexpr ArgDef kDuplicatesArgs[] = {
    flag("json", "Write the complete scan report as JSON"),
    option("csv", "FILE", "Save a CSV report; an existing destination is never overwritten", ValueCheck::Path),
    flag("exact-only", "Match exact copies only, without perceptual decoding"),
    positional("PATH", "PATH", true, ValueCheck::Path),
};
constexpr ArgDef kJsonOnlyArgs[] = {flag("json")};
// ID takes the first bare argument and INPUT the later ones: in 'recipe A b.jpg c.jpg', A is the
// id and two files remain.
constexpr ArgDef kRecipeArgs[] = {
    positional("ID", "ID", false, ValueCheck::Text),
    option("focal", "X,Y", "Focus point, with both coordinates between 0 and 1", ValueCheck::Focal),
    choice("fit", "FIT", kFits),
    choice("pad", "PAD", kPads),
    option("color", "RRGGBB"),
    flag("enlarge"),
    out_dir("output-dir"),
    collision(),
    flag("json"),
    inputs(),
};
constexpr ArgDef kOperationsArgs[] = {choice("kind", "KIND", kKinds), flag("available"), flag("json")};
constexpr ArgDef kInputsArgs[] = {flag("json"), inputs()};
// param is repeatable, so its texts are collected in order; the parser leaves KEY=VALUE unsplit
// and checks only that it is valid UTF-8.
constexpr ArgDef kRunArgs[] = {
    positional("OPERATION_ID", "OPERATION_ID", false, ValueCheck::Text),
    repeatable(option("param", "KEY=VALUE", "Typed catalog parameter; repeat for multiple keys")),
    out_dir(),
    collision(),
    flag("json"),
    inputs(),
};
// to is an option and yet required, so the usage line spells it out and its absence is reported
// together with missing positionals. Its value is checked as plain text; whether the format is
// registered is not decided by the parser.
constexpr ArgDef kConvertArgs[] = {
    required(option("to", "FORMAT", "Registered target ID, for example jpg, png or webp")),
    with_short(option("quality", "QUALITY", "JPEG quality, 1..=100 (default: 90); only valid for --to jpg",
                      ValueCheck::Quality),
               'q'),
    option("background", "COLOR", "JPEG alpha-compositing background (default: #FFFFFF)"),
    out_dir(),
    collision(),
    flag("json"),
    inputs(),
};

// Row order is the order of the help listing. A new row also needs a branch in build_record, whose
// last, untested case assumes convert and would read a to value that the new command never had.
// The final field turns on the closing text in long help.
constexpr CommandDef kCommands[] = {
    {"duplicates", "Find exact photo copies and look-alikes without moving any files", kDuplicatesArgs, false},
    {"recipes", "List bundled photo recipes and their intended platforms", kJsonOnlyArgs, false},
    {"recipe", "Prepare each photo using a bundled recipe", kRecipeArgs, false},
    {"formats", "List every registered format, category and extension alias", kJsonOnlyArgs, false},
    {"operations", "List the complete catalog with availability and reasons on this OS", kOperationsArgs, false},
    {"engines", "Show engine identities, cached probes and operation availability", kJsonOnlyArgs, false},
    {"inspect", "Detect content format, confidence, extension mismatch and size", kInputsArgs, false},
    {"menus", "Show common conversion targets, tools and actions for a selection", kInputsArgs, false},
    {"run", "Execute a catalog operation; each input runs independently", kRunArgs, true},
    {"convert", "Convert each detected input to a registered target format", kConvertArgs, true},
};

// help has no CommandDef: parse_cli_arguments handles the word itself, and cli_help_text appends
// its row by hand.
constexpr std::string_view kHelpAbout = "Print this message or the help of the given subcommand(s)";

// ---- help ------------------------------------------------------------------

std::string positional_label(const ArgDef& arg) {
  return fmt::format("<{}>{}", arg.value_name, arg.repeatable ? "..." : "");
}

std::string option_label(const ArgDef& arg) {
  // Four spaces stand in for the width of a short name such as '-q, ', which keeps the long names
  // in one column.
  std::string label = arg.short_name ? fmt::format("-{}, ", arg.short_name) : std::string("    ");
  label += fmt::format("--{}", arg.id);
  if (arg.shape == ArgShape::Option) label += fmt::format(" <{}>", arg.value_name);
  return label;
}

// Joins the help text with bracketed notes, putting a space only between parts that exist. --fit
// has no help text, so its result is just '[possible values: fill, pad]'; --collision gets its
// sentence, then '[default: space]', then its values.
std::string option_help(const ArgDef& arg) {
  std::string help(arg.help);
  auto append = [&help](const std::string& part) {
    if (!help.empty()) help += ' ';
    help += part;
  };
  if (!arg.default_value.empty()) append(fmt::format("[default: {}]", arg.default_value));
  if (!arg.choices.empty()) {
    std::string values;
    for (std::string_view value : arg.choices) {
      if (!values.empty()) values += ", ";
      values += value;
    }
    append(fmt::format("[possible values: {}]", values));
  }
  return help;
}

// Takes two passes: the first finds the widest label, the second pads labels to it, so the help
// texts share a column two spaces after the longest label. A row without help stays unpadded,
// which avoids trailing spaces.
void append_rows(std::string& out, const std::vector<std::pair<std::string, std::string>>& rows) {
  std::size_t width = 0;
  for (const auto& row : rows) width = std::max(width, row.first.size());
  for (const auto& [label, help] : rows) {
    if (help.empty()) {
      out += fmt::format("  {}\n", label);
    } else {
      out += fmt::format("  {:<{}}  {}\n", label, width, help);
    }
  }
}

// Builds the line in a fixed order whatever the table order: the [OPTIONS] mark, required options,
// then positionals. For convert the part after the program name is 'convert [OPTIONS] --to
// <FORMAT> <INPUT>...'.
std::string usage_line(const CommandDef* command, std::string_view program) {
  if (command == nullptr) return fmt::format("{} <COMMAND>", program);
  std::string usage = fmt::format("{} {}", program, command->name);
  bool has_optional = false;
  for (const ArgDef& arg : command->args) {
    // A required option is written out below, so it does not count towards [OPTIONS].
    if (arg.shape != ArgShape::Positional && !arg.required) has_optional = true;
  }
  if (has_optional) usage += " [OPTIONS]";
  for (const ArgDef& arg : command->args) {
    if (arg.shape == ArgShape::Option && arg.required) {
      usage += fmt::format(" --{} <{}>", arg.id, arg.value_name);
    }
  }
  for (const ArgDef& arg : command->args) {
    if (arg.shape == ArgShape::Positional) usage += " " + positional_label(arg);
  }
  return usage;
}

}  // namespace

std::string cli_usage_error(const CommandDef* command, std::string_view program, std::string_view message) {
  return fmt::format("error: {}\n\nUsage: {}\n\nFor more information, try '--help'.\n", message,
                     usage_line(command, program));
}

std::string cli_arg_display(const ArgDef& arg) {
  if (arg.shape == ArgShape::Positional) return positional_label(arg);
  if (arg.shape == ArgShape::Flag) return fmt::format("--{}", arg.id);
  return fmt::format("--{} <{}>", arg.id, arg.value_name);
}

// Compares the whole name, case included; abbreviations are not expanded. The pointer refers to
// the static table, so it stays valid after the call.
const CommandDef* find_cli_command(std::string_view name) {
  for (const CommandDef& command : kCommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

std::span<const CommandDef> build_cli_command() { return kCommands; }

std::string cli_help_text(const CommandDef* command, std::string_view program, bool long_help) {
  const bool closing = long_help && (command == nullptr || command->closing_text);
  // Only the root and commands with closing_text have a longer form. For the others -h and --help
  // give identical text, so the hint to see more is left out.
  const bool has_more = command == nullptr || command->closing_text;
  const std::string_view help_line =
      (has_more && !long_help) ? "Print help (see more with '--help')" : "Print help";
  std::string out;
  out += fmt::format("{}\n\nUsage: {}\n\n", command ? command->about : kCliAbout, usage_line(command, program));
  if (command == nullptr) {
    out += "Commands:\n";
    std::vector<std::pair<std::string, std::string>> rows;
    for (const CommandDef& sub : kCommands) rows.emplace_back(sub.name, sub.about);
    rows.emplace_back("help", kHelpAbout);
    append_rows(out, rows);
    out += "\nOptions:\n";
    append_rows(out, {{"-h, --help", std::string(help_line)}, {"-V, --version", "Print version"}});
  } else {
    std::vector<std::pair<std::string, std::string>> arguments;
    std::vector<std::pair<std::string, std::string>> options;
    for (const ArgDef& arg : command->args) {
      if (arg.shape == ArgShape::Positional) {
        arguments.emplace_back(positional_label(arg), std::string(arg.help));
      } else {
        options.emplace_back(option_label(arg), option_help(arg));
      }
    }
    // These two are in no argument table; parse_subcommand recognizes them itself, so their row is
    // added here.
    options.emplace_back("-h, --help", std::string(help_line));
    if (!arguments.empty()) {
      out += "Arguments:\n";
      append_rows(out, arguments);
      out += "\n";
    }
    out += "Options:\n";
    append_rows(out, options);
  }
  if (closing) out += fmt::format("\n{}\n", kClosingText);
  return out;
}

}  // namespace quorvanta::cli
