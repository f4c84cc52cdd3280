#include "cli/command/cli_definition.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "cli/command/number_text.h"
#include "core/error/utf8.h"

namespace quorvanta::cli {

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
    "M1 strips EXIF/XMP/IPTC; ICC is copied when supported, without color-space conversion. Animated "
    "images are rejected. Limits: 512 MiB input, 16384 px per dimension, 1 GiB decoder allocation.";

namespace {

constexpr std::string_view kKinds[] = {"convert", "tool", "action"};
constexpr std::string_view kCollisions[] = {"space", "paren"};
constexpr std::string_view kFits[] = {"fill", "pad"};
constexpr std::string_view kPads[] = {"color", "blur"};

constexpr std::string_view kOutDirHelp = "Existing destination directory (default: beside each source)";
constexpr std::string_view kCollisionHelp = "Collision suffix: 'stem 2.ext' or 'stem (2).ext'";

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

constexpr ArgDef choice(std::string_view id, std::string_view value_name,
                        std::span<const std::string_view> choices, std::string_view help = {}) {
  ArgDef arg = option(id, value_name, help, ValueCheck::Choice);
  arg.choices = choices;
  return arg;
}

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

constexpr ArgDef out_dir(std::string_view hidden_alias = {}) {
  ArgDef arg = option("out-dir", "DIR", kOutDirHelp, ValueCheck::Path);
  arg.hidden_alias = hidden_alias;
  return arg;
}

constexpr ArgDef collision() {
  ArgDef arg = choice("collision", "COLLISION", kCollisions, kCollisionHelp);
  arg.default_value = "space";
  return arg;
}

constexpr ArgDef inputs() { return positional("INPUT", "INPUT", true, ValueCheck::Path); }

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
constexpr ArgDef kRunArgs[] = {
    positional("OPERATION_ID", "OPERATION_ID", false, ValueCheck::Text),
    repeatable(option("param", "KEY=VALUE", "Typed catalog parameter; repeat for multiple keys")),
    out_dir(),
    collision(),
    flag("json"),
    inputs(),
};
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

constexpr CommandDef kCommands[] = {
    {"duplicates", "Find exact photo copies and look-alikes without moving any files", kDuplicatesArgs, false},
    {"recipes", "List bundled photo recipes and their intended platforms", kJsonOnlyArgs, false},
    {"recipe", "Prepare each photo using a bundled recipe", kRecipeArgs, false},
    {"formats", "List every registered format, category and extension alias", kJsonOnlyArgs, false},
    {"operations", "List the complete catalog with availability and reasons on this OS", kOperationsArgs, false},
    {"engines", "Show engine identities, cached probes and operation availability", kJsonOnlyArgs, false},
    {"inspect", "Detect content format, confidence, extension mismatch and size", kInputsArgs, false},
    {"menus", "Show common conversion targets, tools and actions for a selection", kInputsArgs, false},
    {"run", "Execute a catalog operation; Each inputs run independently", kRunArgs, true},
    {"convert", "Convert each detected input to a registered target format", kConvertArgs, true},
};

constexpr std::string_view kHelpAbout = "Print this message or the help of the given subcommand(s)";

// ---- help ------------------------------------------------------------------

std::string positional_label(const ArgDef& arg) {
  return fmt::format("<{}>{}", arg.value_name, arg.repeatable ? "..." : "");
}

std::string option_label(const ArgDef& arg) {
  std::string label = arg.short_name ? fmt::format("-{}, ", arg.short_name) : std::string("    ");
  label += fmt::format("--{}", arg.id);
  if (arg.shape == ArgShape::Option) label += fmt::format(" <{}>", arg.value_name);
  return label;
}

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

std::string usage_line(const CommandDef* command, std::string_view program) {
  if (command == nullptr) return fmt::format("{} <COMMAND>", program);
  std::string usage = fmt::format("{} {}", program, command->name);
  bool has_optional = false;
  for (const ArgDef& arg : command->args) {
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

std::string usage_error(const CommandDef* command, std::string_view program, std::string_view message) {
  return fmt::format("error: {}\n\nUsage: {}\n\nFor more information, try '--help'.\n", message,
                     usage_line(command, program));
}

// ---- parsing ---------------------------------------------------------------

struct ParseError {
  std::string message;
};

using Values = std::map<std::string_view, std::vector<std::string>>;

const ArgDef* find_long(const CommandDef& command, std::string_view name) {
  for (const ArgDef& arg : command.args) {
    if (arg.shape == ArgShape::Positional) continue;
    if (arg.id == name || (!arg.hidden_alias.empty() && arg.hidden_alias == name)) return &arg;
  }
  return nullptr;
}

const ArgDef* find_short(const CommandDef& command, char name) {
  for (const ArgDef& arg : command.args) {
    if (arg.shape != ArgShape::Positional && arg.short_name == name) return &arg;
  }
  return nullptr;
}

std::string arg_display(const ArgDef& arg) {
  if (arg.shape == ArgShape::Positional) return positional_label(arg);
  if (arg.shape == ArgShape::Flag) return fmt::format("--{}", arg.id);
  return fmt::format("--{} <{}>", arg.id, arg.value_name);
}

std::expected<void, ParseError> check_value(const ArgDef& arg, const std::string& value) {
  if (arg.check == ValueCheck::Path) return {};
  if (!core::is_valid_utf8(value)) {
    return std::unexpected(ParseError{"invalid UTF-8 was detected in one or more arguments"});
  }
  const std::string shown = fmt::format("invalid value '{}' for '{}'", value, arg_display(arg));
  switch (arg.check) {
    case ValueCheck::Choice: {
      if (std::find(arg.choices.begin(), arg.choices.end(), value) != arg.choices.end()) return {};
      std::string values;
      for (std::string_view v : arg.choices) {
        if (!values.empty()) values += ", ";
        values += v;
      }
      return std::unexpected(ParseError{fmt::format("{}\n  [possible values: {}]", shown, values)});
    }
    case ValueCheck::Quality: {
      const auto number = read_int64_text(value);
      if (!number) return std::unexpected(ParseError{fmt::format("{}: invalid digit found in string", shown)});
      if (*number < 1 || *number > 100) {
        return std::unexpected(ParseError{fmt::format("{}: {} is not in 1..=100", shown, value)});
      }
      return {};
    }
    case ValueCheck::Focal: {
      auto focal = parse_focal_point(value);
      if (!focal) return std::unexpected(ParseError{fmt::format("{}: {}", shown, focal.error())});
      return {};
    }
    case ValueCheck::Text:
    case ValueCheck::Path:
      return {};
  }
  return {};
}

struct Parser {
  const CommandDef& command;
  Values values;

  std::expected<void, ParseError> take(const ArgDef& arg, std::string value) {
    auto& slot = values[arg.id];
    if (!slot.empty() && !arg.repeatable) {
      return std::unexpected(
          ParseError{fmt::format("the argument '{}' cannot be used multiple times", arg_display(arg))});
    }
    if (auto checked = check_value(arg, value); !checked) return checked;
    slot.push_back(std::move(value));
    return {};
  }
};

std::optional<std::pair<double, double>> focal_value(const Values& values) {
  auto it = values.find("focal");
  if (it == values.end()) return std::nullopt;
  return *parse_focal_point(it->second.front());
}

std::optional<std::string> single(const Values& values, std::string_view id) {
  auto it = values.find(id);
  if (it == values.end() || it->second.empty()) return std::nullopt;
  return it->second.front();
}

bool has(const Values& values, std::string_view id) { return values.contains(id); }

std::vector<std::filesystem::path> paths(const Values& values, std::string_view id) {
  std::vector<std::filesystem::path> out;
  if (auto it = values.find(id); it != values.end()) {
    for (const std::string& value : it->second) out.emplace_back(value);
  }
  return out;
}

InputsArgs inputs_of(const Values& values) { return InputsArgs{has(values, "json"), paths(values, "INPUT")}; }

OutputArgs output_of(const Values& values) {
  OutputArgs output;
  if (auto dir = single(values, "out-dir")) output.out_dir = std::filesystem::path(*dir);
  if (single(values, "collision") == "paren") output.collision = core::CollisionStyle::ParenNumber;
  return output;
}

CliCommand build_record(std::string_view name, const Values& v) {
  if (name == "duplicates") {
    std::optional<std::filesystem::path> csv;
    if (auto file = single(v, "csv")) csv = std::filesystem::path(*file);
    return DuplicatesArgs{has(v, "json"), std::move(csv), has(v, "exact-only"), paths(v, "PATH")};
  }
  if (name == "recipes") return RecipesArgs{has(v, "json")};
  if (name == "recipe") {
    return RecipeArgs{*single(v, "ID"),  focal_value(v),   single(v, "fit"), single(v, "pad"),
                      single(v, "color"), has(v, "enlarge"), output_of(v),     inputs_of(v)};
  }
  if (name == "formats") return FormatsArgs{has(v, "json")};
  if (name == "operations") {
    std::optional<core::OperationClass> kind;
    if (auto word = single(v, "kind")) {
      const auto at = std::find(std::begin(kKinds), std::end(kKinds), *word) - std::begin(kKinds);
      kind = static_cast<core::OperationClass>(at);
    }
    return OperationsArgs{kind, has(v, "available"), has(v, "json")};
  }
  if (name == "engines") return EnginesArgs{has(v, "json")};
  if (name == "inspect") return InspectArgs{inputs_of(v)};
  if (name == "menus") return MenusArgs{inputs_of(v)};
  if (name == "run") {
    std::vector<std::string> params;
    if (auto it = v.find("param"); it != v.end()) params = it->second;
    return RunArgs{*single(v, "OPERATION_ID"), std::move(params), output_of(v), inputs_of(v)};
  }
  std::optional<std::uint8_t> quality;
  if (auto text = single(v, "quality")) quality = static_cast<std::uint8_t>(*read_int64_text(*text));
  return ConvertArgs{*single(v, "to"), quality, single(v, "background"), output_of(v), inputs_of(v)};
}

ParseOutcome help_outcome(std::string text) {
  ParseOutcome outcome;
  outcome.kind = ParseOutcome::Kind::Help;
  outcome.text = std::move(text);
  return outcome;
}

ParseOutcome error_outcome(std::string text) {
  ParseOutcome outcome;
  outcome.kind = ParseOutcome::Kind::UsageError;
  outcome.text = std::move(text);
  return outcome;
}

const CommandDef* find_command(std::string_view name) {
  for (const CommandDef& command : kCommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

ParseOutcome parse_subcommand(const CommandDef& command, std::span<const std::string> args,
                              std::string_view program) {
  Parser parser{command, {}};
  std::vector<const ArgDef*> positionals;
  for (const ArgDef& arg : command.args) {
    if (arg.shape == ArgShape::Positional) positionals.push_back(&arg);
  }
  std::size_t next_positional = 0;
  bool options_ended = false;
  auto fail = [&](const std::string& message) { return error_outcome(usage_error(&command, program, message)); };

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool dashed = !options_ended && arg.size() > 1 && arg.front() == '-';
    if (!options_ended && arg == "--") {
      options_ended = true;
      continue;
    }
    if (!dashed) {
      if (next_positional >= positionals.size()) {
        return fail(fmt::format("unexpected argument '{}' found", core::utf8_lossy(arg)));
      }
      const ArgDef& target = *positionals[next_positional];
      if (auto taken = parser.take(target, arg); !taken) return fail(taken.error().message);
      if (!target.repeatable) ++next_positional;
      continue;
    }

    const ArgDef* def = nullptr;
    std::optional<std::string> inline_value;
    if (arg.starts_with("--")) {
      const std::string_view body = std::string_view(arg).substr(2);
      const std::size_t equals = body.find('=');
      const std::string_view name = body.substr(0, equals);
      if (equals != std::string_view::npos) inline_value = std::string(body.substr(equals + 1));
      if (name == "help" && !inline_value) return help_outcome(cli_help_text(&command, program, true));
      def = find_long(command, name);
    } else {
      const char name = arg[1];
      if (name == 'h' && arg.size() == 2) return help_outcome(cli_help_text(&command, program, false));
      def = find_short(command, name);
      if (def != nullptr && arg.size() > 2) {
        std::string_view rest = std::string_view(arg).substr(2);
        if (rest.front() == '=') rest.remove_prefix(1);
        inline_value = std::string(rest);
      }
    }
    if (def == nullptr) {
      return fail(fmt::format(
          "unexpected argument '{}' found\n\n  tip: to pass '{}' as a value, use '-- {}'",
          core::utf8_lossy(arg), core::utf8_lossy(arg), core::utf8_lossy(arg)));
    }
    if (def->shape == ArgShape::Flag) {
      if (inline_value) {
        return fail(fmt::format("unexpected value '{}' for '{}' found; no more were expected",
                                core::utf8_lossy(*inline_value), arg_display(*def)));
      }
      if (auto taken = parser.take(*def, {}); !taken) return fail(taken.error().message);
      continue;
    }
    std::string value;
    if (inline_value) {
      value = *inline_value;
    } else if (i + 1 < args.size() && !(args[i + 1].size() > 1 && args[i + 1].front() == '-')) {
      value = args[++i];
    } else {
      return fail(fmt::format("a value is required for '{}' but none was supplied", arg_display(*def)));
    }
    if (auto taken = parser.take(*def, std::move(value)); !taken) return fail(taken.error().message);
  }

  std::vector<std::string> missing;
  for (const ArgDef& arg : command.args) {
    if (arg.required && !parser.values.contains(arg.id)) missing.push_back("  " + arg_display(arg));
  }
  if (!missing.empty()) {
    std::string message = "the following required arguments were not provided:";
    for (const std::string& line : missing) message += "\n" + line;
    return fail(message);
  }
  ParseOutcome outcome;
  outcome.kind = ParseOutcome::Kind::Parsed;
  outcome.cli = Cli{build_record(command.name, parser.values)};
  return outcome;
}

std::string program_name(const std::vector<std::string>& args) {
  if (args.empty()) return std::string(kCliName);
  const std::string name = std::filesystem::path(args.front()).filename().string();
  return name.empty() ? std::string(kCliName) : core::utf8_lossy(name);
}

}  // namespace

std::span<const CommandDef> build_cli_command() { return kCommands; }

std::string cli_help_text(const CommandDef* command, std::string_view program, bool long_help) {
  const bool closing = long_help && (command == nullptr || command->closing_text);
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

std::expected<std::pair<double, double>, std::string> parse_focal_point(std::string_view text) {
  const std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::unexpected(std::string("expected X,Y"));
  const auto x = read_float_text(text.substr(0, comma));
  const auto y = read_float_text(text.substr(comma + 1));
  if (!x || !y) return std::unexpected(std::string("expected numeric X,Y"));
  if (!std::isfinite(*x) || !std::isfinite(*y)) {
    return std::unexpected(std::string("expected finite numbers for X,Y"));
  }
  return std::pair{*x, *y};
}

ParseOutcome parse_cli_arguments(const std::vector<std::string>& args) {
  const std::string program = program_name(args);
  if (args.size() <= 1) return error_outcome(cli_help_text(nullptr, program, false));
  const std::string& first = args[1];
  if (first == "-h") return help_outcome(cli_help_text(nullptr, program, false));
  if (first == "--help") return help_outcome(cli_help_text(nullptr, program, true));
  if (first == "-V" || first == "--version") {
    ParseOutcome outcome;
    outcome.kind = ParseOutcome::Kind::Version;
    outcome.text = fmt::format("{} {}\n", kCliName, kCliVersion);
    return outcome;
  }
  if (first == "help") {
    if (args.size() == 2) return help_outcome(cli_help_text(nullptr, program, true));
    const CommandDef* command = find_command(args[2]);
    if (command == nullptr && args[2] != "help") {
      return error_outcome(usage_error(
          nullptr, program, fmt::format("unrecognized subcommand '{}'", core::utf8_lossy(args[2]))));
    }
    if (args.size() > 3) {
      return error_outcome(usage_error(
          nullptr, program, fmt::format("unexpected argument '{}' found", core::utf8_lossy(args[3]))));
    }
    return help_outcome(cli_help_text(command, program, true));
  }
  if (!core::is_valid_utf8(first)) {
    return error_outcome(usage_error(nullptr, program, "invalid UTF-8 was detected in one or more arguments"));
  }
  if (first.size() > 1 && first.front() == '-') {
    return error_outcome(usage_error(nullptr, program, fmt::format("unexpected argument '{}' found", first)));
  }
  const CommandDef* command = find_command(first);
  if (command == nullptr) {
    return error_outcome(usage_error(nullptr, program, fmt::format("unrecognized subcommand '{}'", first)));
  }
  return parse_subcommand(*command, std::span<const std::string>(args).subspan(2), program);
}

}  // namespace quorvanta::cli
