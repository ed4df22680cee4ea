// Error values and results: operations return them instead of throwing.
// An Error either is ok (the default) or has failed with a message, the text
// the entry prints after "kelvo: ". A Result<T> holds a T or a failed Error.
#pragma once

#include <cassert>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace kelvo {

class Error {
public:
    Error() = default;
    explicit Error(std::string message) : failed_(true), message_(std::move(message)) {}

    bool ok() const { return !failed_; }
    bool failed() const { return failed_; }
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
    return e.failed() && (e.message() == "EOF" || e.message() == "unexpected EOF");
}

// The value of an operation that succeeded, or the error it failed with.
template <typename T>
class Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Error err) : v_(std::in_place_index<1>, std::move(err)) {
        assert(std::get<1>(v_).failed() && "a Result holds a failed Error or a value");
    }

    bool ok() const { return v_.index() == 0; }
    bool failed() const { return v_.index() == 1; }

    // The value; only when ok().
    T& value() & {
        assert(ok());
        return *std::get_if<0>(&v_);
    }
    const T& value() const& {
        assert(ok());
        return *std::get_if<0>(&v_);
    }
    T&& value() && {
        assert(ok());
        return std::move(*std::get_if<0>(&v_));
    }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    // The error; an ok Error when there is a value.
    const Error& error() const {
        static const Error none;
        return failed() ? *std::get_if<1>(&v_) : none;
    }

private:
    std::variant<T, Error> v_;
};

}  // namespace kelvo
