/*
 * Turns an argument list into a filled Cli record, help or version text, or a usage error.
 * parse_cli_arguments settles the root-level words first and hands the rest to parse_subcommand,
 * which reads left to right against the command's table and stops at the first problem. Accepted
 * texts go through Parser::take, which checks them and files them under the argument's id. Once
 * the required arguments are confirmed, build_record converts the stored texts; it dereferences
 * without testing, so it may run only after those checks.
 */
#include "cli/command/cli_definition.h"

#include <algorithm>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "cli/command/number_text.h"
#include "core/error/utf8.h"

namespace quorvanta::cli {

namespace {

struct ParseError {
  std::string message;
};

using Values = std::map<std::string_view, std::vector<std::string>>;

const ArgDef* find_long(const CommandDef& command, std::string_view name) {
  for (const ArgDef& arg : command.args) {
    if (arg.shape == ArgShape::Positional) continue;
    // An argument without an alias has an empty one; without the emptiness test, '--=x' would
    // match it by its empty name.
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


std::expected<void, ParseError> check_value(const ArgDef& arg, const std::string& value) {
  // Paths are handled before the UTF-8 test because file names are raw bytes and need not be valid
  // UTF-8.
  if (arg.check == ValueCheck::Path) {
    // An empty path would name the working folder: never what was meant.
    if (value.empty()) {
      return std::unexpected(
          ParseError{fmt::format("a value is required for '{}' but none was supplied", cli_arg_display(arg))});
    }
    return {};
  }
  if (!core::is_valid_utf8(value)) {
    return std::unexpected(ParseError{"invalid UTF-8 was detected in one or more arguments"});
  }
  const std::string shown = fmt::format("invalid value '{}' for '{}'", value, cli_arg_display(arg));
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
      // Besides refusing 0 and 101, this range lets build_record narrow the number to uint8_t
      // without loss.
      if (*number < 1 || *number > 100) {
        return std::unexpected(ParseError{fmt::format("{}: {} is not in 1..=100", shown, value)});
      }
      return {};
    }
    case ValueCheck::Focal: {
      // The pair is only tested here; focal_value parses the same text again for the record.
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

// Collects the values of one subcommand. The map keys are views of ArgDef ids, which live in
// static tables, so they outlast the parse.
struct Parser {
  const CommandDef& command;
  Values values;

  std::expected<void, ParseError> take(const ArgDef& arg, std::string value) {
    // Indexing creates the entry, and its presence is what has and the required check look for.
    // The repeat test comes before the value test, so a second --quality is refused as a repeat
    // even when its value is bad.
    auto& slot = values[arg.id];
    if (!slot.empty() && !arg.repeatable) {
      return std::unexpected(
          ParseError{fmt::format("the argument '{}' cannot be used multiple times", cli_arg_display(arg))});
    }
    if (auto checked = check_value(arg, value); !checked) return checked;
    // A flag stores one empty string here, which makes its slot non-empty and a second --json a
    // repeat.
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
  // An absent option compares unequal to the word, so both a missing --collision and 'space' keep
  // the default.
  if (single(values, "collision") == "paren") output.collision = core::CollisionStyle::ParenNumber;
  return output;
}

// Picks the record by command name and copies the texts into typed fields. The braces fill fields
// by position, so reordering a struct in cli_args.h changes the meaning here; neighbouring bools
// such as available and json would swap without a compile error.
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
      kind = *word == "convert" ? core::OperationClass::Convert
             : *word == "tool"  ? core::OperationClass::Tool
                                : core::OperationClass::Action;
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
  // Reached for convert, the one command not tested above. quality stays empty when the option is
  // absent, which keeps 'not given' distinct from an explicit 90.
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


ParseOutcome parse_subcommand(const CommandDef& command, std::span<const std::string> args,
                              std::string_view program) {
  Parser parser{command, {}};
  std::vector<const ArgDef*> positionals;
  for (const ArgDef& arg : command.args) {
    if (arg.shape == ArgShape::Positional) positionals.push_back(&arg);
  }
  std::size_t next_positional = 0;
  bool options_ended = false;
  auto fail = [&](const std::string& message) { return error_outcome(cli_usage_error(&command, program, message)); };

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone '-' is too short to be an option and is taken as a positional value. After '--'
    // nothing counts as dashed, so '-- -a.jpg' passes a file name that begins with a dash.
    const bool dashed = !options_ended && arg.size() > 1 && arg.front() == '-';
    // The first '--' is consumed; a second one is an ordinary value.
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
      // A repeatable positional stays current and takes every later bare value.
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
      // Help ends parsing at once, so it works without the required arguments, but a mistake
      // further left is reported first. '--help=x' does not match and ends as an unexpected
      // argument.
      if (name == "help" && !inline_value) return help_outcome(cli_help_text(&command, program, true));
      def = find_long(command, name);
    } else {
      const char name = arg[1];
      if (name == 'h' && arg.size() == 2) return help_outcome(cli_help_text(&command, program, false));
      def = find_short(command, name);
      // Text glued to the short name is its value: '-q90' and '-q=90' both give 90. Short names
      // cannot be bundled, since the remainder is not read as more names.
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
                                core::utf8_lossy(*inline_value), cli_arg_display(*def)));
      }
      if (auto taken = parser.take(*def, {}); !taken) return fail(taken.error().message);
      continue;
    }
    // An inline value wins. Otherwise the next argument is used unless it looks like an option; a
    // lone '-' is accepted. A value with a leading dash therefore has to be attached, as in
    // '--background=-x'.
    std::string value;
    if (inline_value) {
      value = *inline_value;
    } else if (i + 1 < args.size() && !(args[i + 1].size() > 1 && args[i + 1].front() == '-')) {
      value = args[++i];
    } else {
      return fail(fmt::format("a value is required for '{}' but none was supplied", cli_arg_display(*def)));
    }
    if (auto taken = parser.take(*def, std::move(value)); !taken) return fail(taken.error().message);
  }

  std::vector<std::string> missing;
  // Gathers the missing arguments before failing, so a bare convert lists both --to <FORMAT> and
  // <INPUT>... in one message, in table order.
  for (const ArgDef& arg : command.args) {
    if (arg.required && !parser.values.contains(arg.id)) missing.push_back("  " + cli_arg_display(arg));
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

// Uses only the last path component, so '/opt/bin/quorvanta' shows as 'quorvanta'. Falls back to
// kCliName when there is no name to show: an empty list, an empty first entry or a path ending in
// a slash.
std::string program_name(const std::vector<std::string>& args) {
  if (args.empty()) return std::string(kCliName);
  const std::string name = std::filesystem::path(args.front()).filename().string();
  return name.empty() ? std::string(kCliName) : core::utf8_lossy(name);
}

}  // namespace

// Splits at the first comma and reads each side as a number: '0.5,0.25' gives the pair 0.5 and
// 0.25. The error text becomes the tail of the message built in check_value.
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
  // Without a subcommand the short root help is returned, but as UsageError, so the caller can
  // tell it from a requested -h.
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
    const CommandDef* command = find_cli_command(args[2]);
    // 'help help' has no table entry; it passes with command still null, which selects the root
    // help. The name is judged before any surplus argument.
    if (command == nullptr && args[2] != "help") {
      return error_outcome(cli_usage_error(
          nullptr, program, fmt::format("unrecognized subcommand '{}'", core::utf8_lossy(args[2]))));
    }
    if (args.size() > 3) {
      return error_outcome(cli_usage_error(
          nullptr, program, fmt::format("unexpected argument '{}' found", core::utf8_lossy(args[3]))));
    }
    return help_outcome(cli_help_text(command, program, true));
  }
  // From here on first is known to be valid UTF-8, which is why the messages below insert it
  // without utf8_lossy.
  if (!core::is_valid_utf8(first)) {
    return error_outcome(cli_usage_error(nullptr, program, "invalid UTF-8 was detected in one or more arguments"));
  }
  // Options cannot come before the subcommand, so '--json formats' is refused. A lone '-' goes on
  // to the name lookup and fails there.
  if (first.size() > 1 && first.front() == '-') {
    return error_outcome(cli_usage_error(nullptr, program, fmt::format("unexpected argument '{}' found", first)));
  }
  const CommandDef* command = find_cli_command(first);
  if (command == nullptr) {
    return error_outcome(cli_usage_error(nullptr, program, fmt::format("unrecognized subcommand '{}'", first)));
  }
  // Drops the program name and the subcommand; the list has at least two entries at this point, so
  // the offset is in range.
  return parse_subcommand(*command, std::span<const std::string>(args).subspan(2), program);
}

}  // namespace quorvanta::cli
