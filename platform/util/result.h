/*
 * Carries either a result or a message back to the caller, in place of an exception. Implicit
 * constructors let a function return a plain value or err(...), and callers test the object before
 * they read the side that is filled.
 */
#pragma once
// A value or an error text: what fallible operations of the platform answer.
#include <string>
#include <utility>
#include <variant>

namespace platform {

struct Error {
    std::string message;
};

template <class T>
class Result {
  public:
    Result(T value) : v_(std::move(value)) {}
    Result(Error e) : v_(std::move(e)) {}
    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    // Throws std::bad_variant_access when an error is held.
    T& value() { return std::get<0>(v_); }
    const T& value() const { return std::get<0>(v_); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const std::string& error() const { return std::get<1>(v_).message; }

  private:
    std::variant<T, Error> v_;
};

template <>
class Result<void> {
  public:
    Result() = default;
    Result(Error e) : err_(std::move(e.message)), failed_(true) {}
    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    // Empty on success, where the general template's error() throws instead.
    const std::string& error() const { return err_; }

  private:
    std::string err_;
    bool failed_ = false;
};

inline Error err(std::string message) {
    return Error{std::move(message)};
}

}  // namespace platform
