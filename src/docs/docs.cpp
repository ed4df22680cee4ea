/*
 * Implements the docs command over the compiled message catalogue, building all of its text in a
 * string. runDocs treats a first argument that parses as a number as a message id and anything
 * else as an upper-cased name. The matching message goes to printMessageDocs, which takes wire
 * offsets and sizes from MessageFields and prints the rows in declaration order. With no argument
 * it prints the listing sorted by id. The one-argument runDocs writes the text to standard output
 * only when the lookup succeeded.
 */
#include "docs/docs.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "packet/display_types.hpp"
#include "output/write.hpp"
#include "packet/layout.hpp"
#include "packet/parse_number.hpp"
#include "packet/text_format.hpp"

namespace kelvo {

void listMessages(std::span<const codec::MessageDef> messages, std::string& out) {
    struct entry {
        std::uint32_t id;
        std::string_view name;
    };
    std::vector<entry> entries;
    entries.reserve(messages.size());
    for (const auto& msg : messages) entries.push_back({msg.id, msg.name});
    // Stable, so messages sharing an id keep their catalogue order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const entry& a, const entry& b) { return a.id < b.id; });

    out += fmt::format("{}{:<6}  {}{}\n", ansiBold, "ID", "Message", ansiReset);
    appendRule(out, 40);
    out += '\n';
    for (const auto& e : entries) out += fmt::format("{:<6}  {}\n", e.id, e.name);
    out += fmt::format("\n{} messages in ardupilotmega dialect\n", entries.size());
}

Error showMessage(std::span<const codec::MessageDef> messages, std::string_view name,
                  std::string& out) {
    for (const auto& msg : messages) {
        if (msg.name == name) {
            printMessageDocs(msg, out);
            return {};
        }
    }
    // Built only after no exact match was found; nothing has been appended to out on this path.
    std::string text = fmt::format("unknown message {} — run 'kelvo docs' to list all",
                                   quoteText(name));
    // A second line with the names the text begins, as the filter's m= would take it.
    std::vector<std::string_view> similar;
    for (const auto& msg : messages) {
        // An empty name is skipped so the hint never lists every message; the matches are then
        // sorted by name.
        if (!name.empty() && msg.name.starts_with(name)) similar.push_back(msg.name);
    }
    std::sort(similar.begin(), similar.end());
    if (!similar.empty()) {
        text += fmt::format("\nmessages starting with {}: {}", quoteText(name),
                            fmt::join(similar, ", "));
    }
    return Error(std::move(text));
}

Error showMessageByID(std::span<const codec::MessageDef> messages, std::uint32_t id,
                      std::string& out) {
    for (const auto& msg : messages) {
        if (msg.id == id) {
            printMessageDocs(msg, out);
            return {};
        }
    }
    return Error(fmt::format("unknown message id {} — run 'kelvo docs' to list all", id));
}

void printMessageDocs(const codec::MessageDef& msg, std::string& out) {
    const auto layout = MessageFields(&msg);
    // Rows in declaration order; the layout is in wire order.
    std::vector<const FieldInfo*> byDeclaration(msg.fields.size());
    for (const auto& info : layout)
        byDeclaration[static_cast<std::size_t>(info.Def - msg.fields.data())] = &info;

    out += fmt::format("{}{}{}  (id={})\n\n", ansiBrightYellow, msg.name, ansiReset, msg.id);
    out += ansiBold;
    out += "   ";
    appendPadded(out, "Field", 28);
    appendPadded(out, "Type", 28);
    out += "Offset  Size";
    out += ansiReset;
    out += '\n';
    out += "   ";
    appendRule(out, 66);
    out += '\n';

    for (const FieldInfo* info : byDeclaration) {
        if (info == nullptr) continue;  // two fields at one offset: not a real definition
        out += "   ├─ ";
        appendPadded(out, info->Name, 26);
        appendPadded(out, fieldDisplayType(*info->Def), 28);
        out += '+';
        // For offset 4 the column reads "+4" padded out to seven characters, then two spaces and
        // the size.
        appendPadded(out, fmt::format("{}", info->Offset), 6);
        out += fmt::format("  {}\n", info->Size);
    }
    out += fmt::format("\n   Wire payload: {} bytes (max; MAVLink v2 trims trailing zeros)\n",
                       payloadLength(layout));
}

Error runDocs(const std::vector<std::string>& args, std::string& out) {
    if (args.empty()) {
        listMessages(codec::messages(), out);
        return {};
    }
    // A number is a message id; no message name is one.
    if (Result<std::uint64_t> id = parseUnsigned(args.front(), 32); id.ok()) {
        return showMessageByID(codec::messages(), static_cast<std::uint32_t>(id.value()), out);
    }
    // Message names are ASCII upper snake case, so ASCII upper-casing is all
    // the lookup needs; other bytes pass through to the error text unchanged.
    return showMessage(codec::messages(), upperASCII(args.front()), out);
}

Error runDocs(const std::vector<std::string>& args) {
    std::string out;
    // On failure nothing is written, so a failed lookup leaves standard output empty and the error
    // goes back to the caller.
    Error err = runDocs(args, out);
    if (err.failed()) return err;
    return writeOutput(1, out);
}

}  // namespace kelvo
