#pragma once

#include <string>
#include <utility>
#include <variant>

namespace vellory {

// Why a parse or open path gave no value, in words fit to show the user.
struct Failure {
    std::string message;
};

// What a parse or open path gives: its value, or a Failure saying why there is none. Converts
// to true when it holds a value; Error() is for a Result that holds none.
template <typename T> class [[nodiscard]] Result {
public:
    Result(T value) : held_(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : held_(std::in_place_index<1>, std::move(failure.message)) {}

    explicit operator bool() const { return held_.index() == 0; }
    T& operator*() { return std::get<0>(held_); }
    const T& operator*() const { return std::get<0>(held_); }
    T* operator->() { return &std::get<0>(held_); }
    const T* operator->() const { return &std::get<0>(held_); }
    const std::string& Error() const { return std::get<1>(held_); }
    T ValueOr(T fallback) const { return *this ? **this : std::move(fallback); }

private:
    std::variant<T, std::string> held_;
};

// Success without a value, or a Failure.
template <> class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure) : error_(std::move(failure.message)), failed_(true) {}

    explicit operator bool() const { return !failed_; }
    const std::string& Error() const { return error_; }

private:
    std::string error_;
    bool failed_ = false;
};

} // namespace vellory
