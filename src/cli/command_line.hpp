// A small command-line parser driven by a table of commands and flags:
// subcommands, long and one-letter flags (bundled, "=value" or next-word
// values), interspersed positionals, "--", generated help and usage errors.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace kelvo {

enum class FlagKind {
    Bool,   // set by its presence; "--name=false" also accepted
    Text,
    Int,    // signed 64-bit decimal
    Count,  // each occurrence adds one; "--name=N" sets N
    TextList,  // repeatable: each occurrence adds one text
};

struct FlagSpec {
    std::string name;    // long name, without "--"
    char shorthand = 0;  // one letter, or 0 for none
    FlagKind kind = FlagKind::Bool;
    std::string usage;
    std::string valueName;  // shown after the flag in the help ("FILE"); empty: the kind's
};

// How many positional arguments a command takes.
enum class ArgsRule {
    Range,   // minArgs to maxArgs
    NoArgs,  // none; a word is reported as an unknown command
    Any,
};

// What the program runs for a command; the parser only carries it along.
enum class CommandAction : std::uint8_t {
    None,
    Run,
    Docs,
    Help,
    Completion,  // one of the shells; the command's name says which
    Stats,
};

struct CommandSpec {
    std::string name;
    std::string use;        // "kelvo [source]", "docs [MESSAGE]"
    std::string shortText;  // one line, shown in the parent's command list
    std::string longText;   // shown at the top of the help; shortText when empty
    ArgsRule argsRule = ArgsRule::Any;
    int minArgs = 0;
    int maxArgs = 0;
    bool runnable = true;  // a command that is not shows its help instead
    CommandAction action = CommandAction::None;
    std::vector<FlagSpec> flags;  // -h/--help is added to every command
    std::vector<CommandSpec> subcommands;
};

struct FlagValue {
    bool boolValue = false;
    std::int64_t intValue = 0;  // Int and Count
    std::string text;
    std::vector<std::string> texts;  // TextList, in command-line order
    bool changed = false;
};

struct Invocation {
    std::vector<const CommandSpec*> path;  // the root first, the chosen command last
    std::map<std::string, FlagValue, std::less<>> flags;  // every flag of the command
    std::vector<std::string> args;                         // positional arguments

    const CommandSpec& command() const { return *path.back(); }
    bool boolFlag(std::string_view name) const;
    std::int64_t intFlag(std::string_view name) const;
    std::string textFlag(std::string_view name) const;
    // Whether the flag stood on the command line (an empty value included).
    bool flagGiven(std::string_view name) const;
    std::vector<std::string> textListFlag(std::string_view name) const;
};

// Finds the command the arguments name and parses its flags and positionals.
// Does not check the number of positionals (see checkArgs).
Result<Invocation> parseCommandLine(const CommandSpec& root,
                                    const std::vector<std::string>& args);

// The positional-argument rule of the invocation's command.
Error checkArgs(const Invocation& inv);

// The command's flags as parsed: its own and the help flag, sorted by name.
std::vector<FlagSpec> commandFlags(const CommandSpec& cmd);

// "kelvo docs" for a path root..docs.
std::string commandPath(const std::vector<const CommandSpec*>& path);

// The help output: long (or short) description, an empty line, the usage section.
std::string helpText(const std::vector<const CommandSpec*>& path);

// Resolves a help topic such as {"completion", "bash"} from the root.
Result<std::vector<const CommandSpec*>> findHelpTopic(const CommandSpec& root,
                                                      const std::vector<std::string>& topic);

}  // namespace kelvo
