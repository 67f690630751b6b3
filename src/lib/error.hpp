#pragma once
// The one error type of the system and the value-or-error result that every
// fallible function returns. Exceptions are never used for control flow.
//
// Result is our own small type rather than std::expected: the fuzzing build
// uses clang, whose concepts level does not unlock libstdc++'s <expected>.

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <optional>
#include <variant>
#include <vector>

#include <fmt/format.h>

namespace lib {

// A message with the context messages added on its way up. Shown outermost
// first, joined by ": ".
class ErrorChain {
public:
    explicit ErrorChain(std::string message) { chain_.push_back(std::move(message)); }

    // Adds an outer context message.
    ErrorChain& context(std::string message) & {
        chain_.push_back(std::move(message));
        return *this;
    }
    ErrorChain&& context(std::string message) && {
        chain_.push_back(std::move(message));
        return std::move(*this);
    }

    // The innermost (first) message alone.
    const std::string& root() const { return chain_.front(); }
    // The outermost message alone.
    const std::string& outer() const { return chain_.back(); }

    // Outermost first, joined by ": " (the form printed after "error: ").
    std::string display() const {
        std::string out;
        for (auto it = chain_.rbegin(); it != chain_.rend(); ++it) {
            if (it != chain_.rbegin()) out += ": ";
            out += *it;
        }
        return out;
    }

    // Innermost first.
    const std::vector<std::string>& messages() const { return chain_; }

private:
    std::vector<std::string> chain_;  // innermost first
};

// The error side of a Result, as it is being returned.
struct Failure {
    ErrorChain error;
};

template <class T>
class [[nodiscard]] Result {
    static_assert(!std::is_reference_v<T>);

public:
    using value_type = T;

    template <class U = T,
              std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                   !std::is_same_v<std::decay_t<U>, Result> &&
                                   !std::is_same_v<std::decay_t<U>, Failure> &&
                                   !std::is_same_v<std::decay_t<U>, ErrorChain>,
                               int> = 0>
    Result(U&& value) : v_(std::in_place_index<0>, std::forward<U>(value)) {}
    Result(Failure f) : v_(std::in_place_index<1>, std::move(f.error)) {}

    bool has_value() const { return v_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    T& value() & { assert(has_value()); return std::get<0>(v_); }
    const T& value() const& { assert(has_value()); return std::get<0>(v_); }
    T&& value() && { assert(has_value()); return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    ErrorChain& error() & { assert(!has_value()); return std::get<1>(v_); }
    const ErrorChain& error() const& { assert(!has_value()); return std::get<1>(v_); }
    ErrorChain&& error() && { assert(!has_value()); return std::get<1>(std::move(v_)); }

private:
    std::variant<T, ErrorChain> v_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    using value_type = void;
    Result() = default;
    Result(Failure f) : e_(std::in_place, std::move(f.error)) {}

    bool has_value() const { return !e_.has_value(); }
    explicit operator bool() const { return has_value(); }
    void value() const { assert(has_value()); }
    void operator*() const {}

    ErrorChain& error() & { return *e_; }
    const ErrorChain& error() const& { return *e_; }
    ErrorChain&& error() && { return std::move(*e_); }

private:
    std::optional<ErrorChain> e_;
};

using Status = Result<void>;

inline Failure fail(std::string message) { return Failure{ErrorChain(std::move(message))}; }
inline Failure fail(ErrorChain e) { return Failure{std::move(e)}; }

template <class... Args>
Failure fail(fmt::format_string<Args...> f, Args&&... args) {
    return Failure{ErrorChain(fmt::format(f, std::forward<Args>(args)...))};
}

// Wraps the error of a result, if any, with an outer context message.
template <class T>
Result<T> with_context(Result<T> r, std::string message) {
    if (!r) r.error().context(std::move(message));
    return r;
}

}  // namespace lib

// Evaluates a Result; on error returns it from the enclosing function,
// otherwise yields the value. (GNU statement expression: g++ and clang.)
#define QP_TRY(...)                                                         \
    ({                                                                      \
        auto qp_try_r_ = (__VA_ARGS__);                                     \
        if (!qp_try_r_) return ::lib::Failure{std::move(qp_try_r_).error()}; \
        std::move(*qp_try_r_);                                              \
    })

// The same for a Status (Result<void>).
#define QP_CHECK(...)                                                        \
    do {                                                                     \
        auto qp_chk_r_ = (__VA_ARGS__);                                      \
        if (!qp_chk_r_) return ::lib::Failure{std::move(qp_chk_r_).error()}; \
    } while (0)
