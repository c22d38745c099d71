#pragma once
// A value or a failure, returned by operations that can fail at a module boundary. The failure is
// an error message unless a layer names its own type (the server's Failure). The caller decides
// what a failure becomes (a retry, a log line, a dialog); nothing throws across. Shared by every
// layer, so it lives in no layer's namespace.
#include <cassert>
#include <concepts>
#include <string>
#include <utility>
#include <variant>

namespace common {

struct Error {
    std::string message;
};

template <typename T, typename E = Error>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::move(value)) {}      // NOLINT: implicit so `return value;` reads naturally
    Result(E failure) : state_(std::move(failure)) {}  // NOLINT

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    const T& value() const& {
        assert(ok());
        return std::get<0>(state_);
    }
    T& value() & {
        assert(ok());
        return std::get<0>(state_);
    }
    T&& value() && {
        assert(ok());
        return std::get<0>(std::move(state_));
    }
    const T& operator*() const& { return value(); }
    const T* operator->() const { return &value(); }

    // The error message.
    const std::string& error() const requires std::same_as<E, Error> {
        assert(!ok());
        return std::get<1>(state_).message;
    }
    const E& failure() const {
        assert(!ok());
        return std::get<1>(state_);
    }

private:
    std::variant<T, E> state_;
};

// Success or an error message, for operations without a value.
class [[nodiscard]] Status {
public:
    Status() = default;
    Status(Error error) : failed_(true), message_(std::move(error.message)) {}  // NOLINT

    static Status Ok() { return {}; }
    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return message_; }

private:
    bool failed_ = false;
    std::string message_;
};

}  // namespace common

// Forwarding a failure to the caller, for functions that return a Result or a Status:
//   RETURN_IF_ERROR(file.Write(text));          // a Status or Result whose value is not needed
//   ASSIGN_OR_RETURN(auto text, file.Read());   // declares `text` holding the value
#define RESULT_CONCAT_INNER(a, b) a##b
#define RESULT_CONCAT(a, b) RESULT_CONCAT_INNER(a, b)
#define RETURN_IF_ERROR(expr)                                    \
    do {                                                         \
        if (auto&& result_checked_ = (expr); !result_checked_) { \
            return ::common::Error{result_checked_.error()};     \
        }                                                        \
    } while (false)
#define ASSIGN_OR_RETURN(declaration, expr) \
    ASSIGN_OR_RETURN_IMPL(RESULT_CONCAT(result_assigned_, __LINE__), declaration, expr)
#define ASSIGN_OR_RETURN_IMPL(temporary, declaration, expr) \
    auto temporary = (expr);                                \
    if (!temporary) {                                       \
        return ::common::Error{temporary.error()};          \
    }                                                       \
    declaration = std::move(temporary).value()

// The app names them in its own namespace, as it always has.
namespace common {
using common::Error;
using common::Result;
using common::Status;
}  // namespace common
