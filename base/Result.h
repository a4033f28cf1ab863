#pragma once

#include <string>
#include <utility>
#include <variant>

namespace vellory {

// Why a parse or open path gave no value, in words fit to show the user, and where the caller
// acts on the kind of failure, the failing layer's own code for it (0: none given).
struct Failure {
    std::string message;
    int code = 0;
};

// What a parse or open path gives: its value, or a Failure saying why there is none. Converts
// to true when it holds a value; Error() is for a Result that holds none.
template <typename T> class [[nodiscard]] Result {
public:
    Result(T value) : held_(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : held_(std::in_place_index<1>, std::move(failure)) {}

    explicit operator bool() const { return held_.index() == 0; }
    T& operator*() { return std::get<0>(held_); }
    const T& operator*() const { return std::get<0>(held_); }
    T* operator->() { return &std::get<0>(held_); }
    const T* operator->() const { return &std::get<0>(held_); }
    const std::string& Error() const { return std::get<1>(held_).message; }
    int Code() const { return std::get<1>(held_).code; }
    T ValueOr(T fallback) const { return *this ? **this : std::move(fallback); }

private:
    std::variant<T, Failure> held_;
};

// Success without a value, or a Failure.
template <> class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure) : failure_(std::move(failure)), failed_(true) {}

    explicit operator bool() const { return !failed_; }
    const std::string& Error() const { return failure_.message; }
    int Code() const { return failure_.code; }

private:
    Failure failure_;
    bool failed_ = false;
};

} // namespace vellory
