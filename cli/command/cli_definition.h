// The command-line definition of `quorvanta`: its ten subcommands, their
// arguments, help texts and value checks (cli_definition.cpp), and the
// parser that turns an argument list into a Cli record, a help or version
// text, or a usage error (cli_parser.cpp).
//
// The definition is static data; parsing is a pure function of the argument
// list. Thread-safe.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command/cli_args.h"

namespace quorvanta::cli {

inline constexpr std::string_view kCliName = "quorvanta";
inline constexpr std::string_view kCliVersion = QV_VERSION;  // the project version
inline constexpr std::string_view kCliAbout = "Offline file operations through the shared Quorvanta core";

// The five paragraphs that end the long help of the root, `run` and `convert`.
extern const std::string_view kClosingText;

// How one argument is read.
enum class ArgShape : std::uint8_t { Flag, Option, Positional };

// What a value must look like; checked while parsing.
enum class ValueCheck : std::uint8_t { Text, Path, Choice, Quality, Focal };

struct ArgDef {
  std::string_view id;         // the long name without dashes, or the positional's id
  ArgShape shape = ArgShape::Flag;
  char short_name = 0;         // 0: none
  std::string_view value_name;
  std::string_view help;
  ValueCheck check = ValueCheck::Text;
  std::span<const std::string_view> choices;  // Choice
  std::string_view default_value;             // shown in help; applied by the records
  std::string_view hidden_alias;              // a second long name not shown in help
  bool required = false;
  bool repeatable = false;  // options: any number of times; positionals: one or more values
};

struct CommandDef {
  std::string_view name;
  std::string_view about;
  std::span<const ArgDef> args;  // in definition order
  bool closing_text = false;     // the long help ends with kClosingText
};

// The ten subcommands in help and dispatch order.
std::span<const CommandDef> build_cli_command();

// Short (-h) or long (--help) help of the root (command null) or of one
// subcommand; `program` is the name shown in usage lines.
std::string cli_help_text(const CommandDef* command, std::string_view program, bool long_help);

// The subcommand named `name`, or null.
const CommandDef* find_cli_command(std::string_view name);

// How a usage error names an argument: "--to <FORMAT>", "--json", "<INPUT>...".
std::string cli_arg_display(const ArgDef& arg);

// The complete text of a usage error: "error: <message>", the usage of the
// command (or of the root) and the hint to use --help.
std::string cli_usage_error(const CommandDef* command, std::string_view program, std::string_view message);

struct ParseOutcome {
  enum class Kind : std::uint8_t { Parsed, Help, Version, UsageError };
  Kind kind = Kind::UsageError;
  Cli cli;
  std::string text;  // help, version or the complete error text (ends with a line break)
};

// Parses the whole argument list, the program name first. Arguments are the
// operating system's bytes.
ParseOutcome parse_cli_arguments(const std::vector<std::string>& args);

// Reads "X,Y" for --focal: the reason of a refusal, or the pair.
std::expected<std::pair<double, double>, std::string> parse_focal_point(std::string_view text);

}  // namespace quorvanta::cli
