/*
 * Parses a command line against a tree of CommandSpec and builds help text for it.
 * parseCommandLine first takes leading words that name subcommands, using firstWord to step over
 * flags and their values. It then parses the remaining words against the chosen command's flags
 * (its own plus help, from commandFlags) into an Invocation of flag values and positional
 * arguments. checkArgs afterwards checks the argument count against the command's rule, and
 * findHelpTopic and helpText build help for a command path. Typed words in errors are quoted or
 * escaped because the errors go to a terminal.
 */
#include "cli/command_line.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "base/sanitize.hpp"
#include "packet/parse_number.hpp"
#include "packet/text_format.hpp"

namespace kelvo {
namespace {

// The narrowest column for subcommand names under "Available Commands"; a longer name widens it.
constexpr std::size_t minCommandNamePadding = 11;

// Kinds that consume a value. Bool and Count stand alone and get their value from presenceValue.
bool takesValue(FlagKind kind) {
    return kind == FlagKind::Text || kind == FlagKind::Int || kind == FlagKind::TextList;
}

const FlagSpec* findLong(const std::vector<FlagSpec>& flags, std::string_view name) {
    for (const FlagSpec& f : flags) {
        if (f.name == name) return &f;
    }
    return nullptr;
}

// A shorthand of 0 means the flag has none, so even a NUL letter never matches such a flag.
const FlagSpec* findShort(const std::vector<FlagSpec>& flags, char letter) {
    for (const FlagSpec& f : flags) {
        if (f.shorthand != 0 && f.shorthand == letter) return &f;
    }
    return nullptr;
}

const CommandSpec* findSubcommand(const CommandSpec& cmd, std::string_view name) {
    for (const CommandSpec& sub : cmd.subcommands) {
        if (sub.name == name) return &sub;
    }
    return nullptr;
}

// "-n, --count" or "--include", as flag errors name a flag.
std::string flagDisplayName(const FlagSpec& f) {
    if (f.shorthand != 0) return fmt::format("-{}, --{}", f.shorthand, f.name);
    return "--" + f.name;
}

// Index of the first word that names no flag and is no flag's value, or
// args.size(). Flags are judged by `flags`, so a value flag skips its value.
std::size_t firstWord(const std::vector<std::string>& args, const std::vector<FlagSpec>& flags) {
    // Example: for {"-n", "5", "run"} with -n an Int flag, the bundle loop finds the value flag at
    // the word's end and skips "5", so the result is 2.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& s = args[i];
        // Every word after -- is positional, so none of them can name a subcommand.
        if (s == "--") return args.size();
        if (s.size() > 2 && s[0] == '-' && s[1] == '-') {
            const FlagSpec* f = findLong(flags, std::string_view(s).substr(2));
            // An unknown long flag, or one written --name=value (whose lookup fails), takes no
            // next word.
            if (f != nullptr && takesValue(f->kind)) ++i;
            continue;
        }
        if (s.size() > 1 && s[0] == '-') {
            // A bundle: a value flag takes the rest of the word, or the next word.
            for (std::size_t j = 1; j < s.size(); ++j) {
                const FlagSpec* f = findShort(flags, s[j]);
                // An unknown letter ends the scan of the bundle; reporting it is left to
                // parseShortBundle.
                if (f == nullptr) break;
                if (takesValue(f->kind)) {
                    // In -n5 the value is in the word itself; only a value flag at the very end of
                    // the bundle takes the next word.
                    if (j + 1 == s.size()) ++i;
                    break;
                }
            }
            continue;
        }
        return i;
    }
    return args.size();
}

// Stores value by the flag's kind and marks the flag changed. On a parse failure, changed stays as
// it was, and the error is reworded with the quoted value and flag name.
Error setFlag(const FlagSpec& f, std::string_view value, FlagValue& out) {
    Error err;
    switch (f.kind) {
    case FlagKind::Bool:
        if (Result<bool> b = parseBool(value); b.ok()) out.boolValue = b.value();
        else err = b.error();
        break;
    case FlagKind::Text: out.text = std::string(value); break;
    // Each occurrence appends, so --include a --include b keeps both.
    case FlagKind::TextList: out.texts.emplace_back(value); break;
    case FlagKind::Count:
        // "+1" is presenceValue's marker for a bare Count flag: -vvv adds one three times,
        // stopping at the int64 maximum instead of overflowing. A count written with '=' falls
        // through and sets the number outright.
        if (value == "+1") {
            if (out.intValue < std::numeric_limits<std::int64_t>::max()) ++out.intValue;
            break;
        }
        [[fallthrough]];
    case FlagKind::Int:
        if (Result<std::int64_t> n = parseSigned(value); n.ok()) out.intValue = n.value();
        else err = n.error();
        break;
    }
    if (err.failed()) {
        return Error(fmt::format("invalid argument {} for {}: {}", quoteText(value),
                                 quoteText(flagDisplayName(f)), err.message()));
    }
    out.changed = true;
    return {};
}

// The value a flag takes when it stands alone ("--include", "-v").
std::string_view presenceValue(FlagKind kind) { return kind == FlagKind::Count ? "+1" : "true"; }

// The messages below repeat the typed word escaped: arguments can come from
// scripts and files, and the message goes to a terminal.
Error parseLong(const std::vector<FlagSpec>& flags, const std::string& word,
                const std::vector<std::string>& args, std::size_t& next, Invocation& inv) {
    std::string_view name = std::string_view(word).substr(2);
    // Rejects "---x" and "--=x". A bare "--" never gets here because parseCommandLine handles it
    // first.
    if (name.empty() || name[0] == '-' || name[0] == '=') {
        return Error(fmt::format("bad flag syntax: {}", sanitizeForTerminal(word)));
    }
    std::size_t eq = name.find('=');
    std::string_view key = name.substr(0, eq);
    const FlagSpec* f = findLong(flags, key);
    if (f == nullptr) return Error(fmt::format("unknown flag: --{}", sanitizeForTerminal(key)));
    std::string_view value;
    // The value comes from after '=' (even when empty, as in --name=), else from the presence
    // value of Bool or Count, else from the next word, which is consumed even if it starts with a
    // dash.
    if (eq != std::string_view::npos) {
        value = name.substr(eq + 1);
    } else if (!takesValue(f->kind)) {
        value = presenceValue(f->kind);
    } else if (next < args.size()) {
        value = args[next++];
    } else {
        return Error(fmt::format("flag needs an argument: {}", sanitizeForTerminal(word)));
    }
    // inv.flags already holds an entry for every flag of the command, so operator[] here only
    // finds an existing one.
    return setFlag(*f, value, inv.flags[f->name]);
}

Error parseShortBundle(const std::vector<FlagSpec>& flags, const std::string& word,
                       const std::vector<std::string>& args, std::size_t& next, Invocation& inv) {
    std::string_view rest = std::string_view(word).substr(1);
    // Walks the bundle letter by letter. With -a and -b presence flags and -n an Int, "-abn5" sets
    // -a and -b, then -n takes "5"; a value flag always ends the word.
    while (!rest.empty()) {
        const FlagSpec* f = findShort(flags, rest[0]);
        if (f == nullptr) {
            return Error(fmt::format("unknown shorthand flag: {} in -{}", quoteChar(rest),
                                     sanitizeForTerminal(rest)));
        }
        std::string_view value;
        std::string_view after;
        // Needs at least one character after '='; with "-n=" a value flag takes "=" itself as its
        // value through the branches below.
        if (rest.size() > 2 && rest[1] == '=') {
            value = rest.substr(2);
        } else if (!takesValue(f->kind)) {
            // A presence flag uses up one letter, and parsing goes on with the rest of the word.
            value = presenceValue(f->kind);
            after = rest.substr(1);
        } else if (rest.size() > 1) {
            value = rest.substr(1);
        } else if (next < args.size()) {
            value = args[next++];
        } else {
            return Error(
                fmt::format("flag needs an argument: {} in -{}", quoteChar(rest), rest));
        }
        if (Error err = setFlag(*f, value, inv.flags[f->name]); err.failed()) return err;
        rest = after;
    }
    return {};
}

// Drops trailing ASCII white space, the same set isSpaceASCII accepts.
std::string trimTrailingSpace(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' ||
                          s.back() == '\r' || s.back() == '\v' || s.back() == '\f')) {
        s.remove_suffix(1);
    }
    return std::string(s);
}

// What follows the flag's name in the help: " FILE", " string", " int", ...
std::string valueText(const FlagSpec& f) {
    if (!f.valueName.empty()) return " " + f.valueName;
    switch (f.kind) {
    case FlagKind::Text: return " string";
    case FlagKind::Int: return " int";
    case FlagKind::Count: return " count";
    case FlagKind::TextList: return " stringArray";
    case FlagKind::Bool: break;
    }
    return "";
}

// Heads are padded to the widest head plus three spaces. With "  -h, --help" (12 characters) and "
// --count int" (17), every usage starts at offset 20.
std::string flagUsages(const std::vector<FlagSpec>& flags) {
    std::vector<std::string> heads;
    std::size_t width = 0;
    for (const FlagSpec& f : flags) {
        std::string head = f.shorthand != 0 ? fmt::format("  -{}, --{}", f.shorthand, f.name)
                                            : fmt::format("      --{}", f.name);
        head += valueText(f);
        width = std::max(width, head.size());
        heads.push_back(std::move(head));
    }
    std::string out;
    for (std::size_t i = 0; i < flags.size(); ++i) {
        out += fmt::format("{:<{}}   {}\n", heads[i], width, flags[i].usage);
    }
    // Strips the final newline, and the padding left behind when the last flag has an empty usage.
    return trimTrailingSpace(out);
}

std::string usageText(const std::vector<const CommandSpec*>& path) {
    const CommandSpec& cmd = *path.back();
    std::string name = commandPath(path);
    std::string out = "Usage:";
    // A non-runnable command shows no use line, only the "[command]" line when it has subcommands.
    if (cmd.runnable) {
        // The use line is the parent's path followed by the command's own use text.
        std::string useLine = path.size() > 1
            ? commandPath({path.begin(), path.end() - 1}) + " " + cmd.use
            : cmd.use;
        out += "\n  " + useLine + " [flags]";  // every command has at least the help flag
    }
    bool hasSubcommands = !cmd.subcommands.empty();
    if (hasSubcommands) {
        out += "\n  " + name + " [command]";
        std::size_t padding = minCommandNamePadding;
        for (const CommandSpec& sub : cmd.subcommands) padding = std::max(padding, sub.name.size());
        out += "\n\nAvailable Commands:";
        for (const CommandSpec& sub : cmd.subcommands) {
            out += fmt::format("\n  {:<{}} {}", sub.name, padding, sub.shortText);
        }
    }
    // Flags come from commandFlags, so help is always listed and the list is sorted by name.
    out += "\n\nFlags:\n" + flagUsages(commandFlags(cmd));
    if (hasSubcommands) {
        out += fmt::format("\n\nUse \"{} [command] --help\" for more information about a command.",
                           name);
    }
    out += '\n';
    return out;
}

}  // namespace

// A name with no entry, such as a flag of another command, reads as false, just as the accessors
// below give 0, empty text or an empty list.
bool Invocation::boolFlag(std::string_view name) const {
    auto it = flags.find(name);
    return it != flags.end() && it->second.boolValue;
}

std::int64_t Invocation::intFlag(std::string_view name) const {
    auto it = flags.find(name);
    return it != flags.end() ? it->second.intValue : 0;
}

std::string Invocation::textFlag(std::string_view name) const {
    auto it = flags.find(name);
    return it != flags.end() ? it->second.text : std::string();
}

// True only after setFlag has stored a value, which tells an explicit --count 0 apart from no
// flag.
bool Invocation::flagGiven(std::string_view name) const {
    auto it = flags.find(name);
    return it != flags.end() && it->second.changed;
}

std::vector<std::string> Invocation::textListFlag(std::string_view name) const {
    auto it = flags.find(name);
    return it != flags.end() ? it->second.texts : std::vector<std::string>();
}

// Every command gets a -h/--help Bool flag. Sorting the copy by name fixes the order of both
// parsing lookups and help listings.
std::vector<FlagSpec> commandFlags(const CommandSpec& cmd) {
    std::vector<FlagSpec> flags = cmd.flags;
    flags.push_back({"help", 'h', FlagKind::Bool, "help for " + cmd.name});
    std::sort(flags.begin(), flags.end(),
              [](const FlagSpec& a, const FlagSpec& b) { return a.name < b.name; });
    return flags;
}

std::string commandPath(const std::vector<const CommandSpec*>& path) {
    std::string out;
    for (const CommandSpec* c : path) {
        if (!out.empty()) out += ' ';
        out += c->name;
    }
    return out;
}

Result<Invocation> parseCommandLine(const CommandSpec& root,
                                    const std::vector<std::string>& args) {
    Invocation inv;
    inv.path.push_back(&root);
    // A copy, because subcommand names are erased from it as they are found.
    std::vector<std::string> rest = args;
    // A leading word (after flags) that names a subcommand selects it; any
    // other word is a positional argument of the command found so far.
    while (true) {
        // Flags are judged by the command found so far, so a value flag placed before a subcommand
        // name still skips its value. The loop stops at the first word that names no subcommand of
        // the current command.
        std::size_t i = firstWord(rest, commandFlags(*inv.path.back()));
        if (i == rest.size()) break;
        const CommandSpec* sub = findSubcommand(*inv.path.back(), rest[i]);
        if (sub == nullptr) break;
        inv.path.push_back(sub);
        // Erasing the name leaves any flags written before it in rest, so they are parsed against
        // the final command's flags.
        rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(i));
    }

    std::vector<FlagSpec> flags = commandFlags(inv.command());
    // Every flag gets an entry up front, so flag reads and flagGiven see each of the command's
    // flags even when none was typed.
    for (const FlagSpec& f : flags) inv.flags[f.name] = FlagValue{};
    std::size_t next = 0;
    while (next < rest.size()) {
        const std::string& word = rest[next++];
        // Single characters, including a lone "-", are positional arguments.
        if (word.size() < 2 || word[0] != '-') {
            inv.args.push_back(word);
        } else if (word == "--") {
            inv.args.insert(inv.args.end(), rest.begin() + static_cast<std::ptrdiff_t>(next),
                            rest.end());
            break;
        } else if (word[1] == '-') {
            Error err = parseLong(flags, word, rest, next, inv);
            if (err.failed()) return err;
        } else {
            Error err = parseShortBundle(flags, word, rest, next, inv);
            if (err.failed()) return err;
        }
    }
    return inv;
}

Error checkArgs(const Invocation& inv) {
    const CommandSpec& cmd = inv.command();
    int n = static_cast<int>(inv.args.size());
    switch (cmd.argsRule) {
    case ArgsRule::Any: return {};
    case ArgsRule::NoArgs:
        // The first extra word is reported as an unknown command, since a word that named a
        // subcommand would already have been taken by parseCommandLine.
        if (n > 0) {
            return Error(fmt::format("unknown command {} for {}", quoteText(inv.args[0]),
                                     quoteText(commandPath(inv.path))));
        }
        return {};
    case ArgsRule::Range:
        // Both bounds are inclusive: with minArgs 1 and maxArgs 2, zero or three arguments fail.
        if (n < cmd.minArgs || n > cmd.maxArgs) {
            return Error(fmt::format("accepts between {} and {} arg(s), received {}", cmd.minArgs,
                                     cmd.maxArgs, n));
        }
        return {};
    }
    return {};
}

std::string helpText(const std::vector<const CommandSpec*>& path) {
    const CommandSpec& cmd = *path.back();
    // The long text if there is one, else the short one, then a blank line before the usage; with
    // neither text, the usage stands alone.
    std::string out = trimTrailingSpace(cmd.longText.empty() ? cmd.shortText : cmd.longText);
    if (!out.empty()) out += "\n\n";
    out += usageText(path);
    return out;
}

// Follows topic words from the root, each naming a subcommand of the one before it; an empty topic
// gives just the root.
Result<std::vector<const CommandSpec*>> findHelpTopic(const CommandSpec& root,
                                                      const std::vector<std::string>& topic) {
    std::vector<const CommandSpec*> found{&root};
    for (const std::string& word : topic) {
        const CommandSpec* sub = findSubcommand(*found.back(), word);
        if (sub == nullptr) {
            return Error(fmt::format("unknown help topic {} for {}", quoteText(word),
                                     quoteText(commandPath(found))));
        }
        found.push_back(sub);
    }
    return found;
}

}  // namespace kelvo
