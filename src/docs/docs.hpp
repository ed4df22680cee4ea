// The docs command: the message catalogue and one message's wire layout.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "codec/catalogue.hpp"

namespace kelvo {

// `kelvo docs [MESSAGE]`: the listing, or the layout of the named message
// (any case), or message id, on standard output. A failed write is an error.
Error runDocs(const std::vector<std::string>& args);
// The same, appending the output to `out` instead.
Error runDocs(const std::vector<std::string>& args, std::string& out);

// Every message with its id, sorted by id, and the count line.
void listMessages(std::span<const codec::MessageDef> messages, std::string& out);

// The layout of the message whose name equals `name` exactly, or the
// "unknown message" error with nothing written; when names begin with `name`,
// the error's second line lists them.
Error showMessage(std::span<const codec::MessageDef> messages, std::string_view name,
                  std::string& out);

// The layout of the message with this id, or "unknown message id N".
Error showMessageByID(std::span<const codec::MessageDef> messages, std::uint32_t id,
                      std::string& out);

// One message's fields in declaration order with display type, wire offset
// and size, then the full payload length.
void printMessageDocs(const codec::MessageDef& msg, std::string& out);

}  // namespace kelvo
