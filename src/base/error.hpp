// Error values: operations return them instead of throwing. An empty Error
// means success; a set one carries the text the entry prints after "kelvo: ".
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace kelvo {

class Error {
public:
    Error() = default;
    explicit Error(std::string message) : failed_(true), message_(std::move(message)) {}

    // True when this is an error.
    explicit operator bool() const { return failed_; }
    const std::string& message() const { return message_; }

    // "prefix" followed by this error's text (for context such as "source: ").
    Error wrap(std::string_view prefix) const {
        return Error(std::string(prefix) + message_);
    }

private:
    bool failed_ = false;
    std::string message_;
};

inline Error errorEOF() { return Error("EOF"); }
inline Error errorUnexpectedEOF() { return Error("unexpected EOF"); }

// End of input: the error's text is exactly "EOF" or "unexpected EOF".
inline bool isEOF(const Error& e) {
    return e && (e.message() == "EOF" || e.message() == "unexpected EOF");
}

}  // namespace kelvo
