#pragma once
// What a parser answers: the value it read, or why it refused the text. The
// reason is for the caller to word into its own failure; parsers neither
// throw nor fill out-parameters.
#include <optional>
#include <string>
#include <utility>

namespace hl::base {

template <class T>
class Parsed {
public:
    static Parsed ok(T value) {
        Parsed p;
        p.value_ = std::move(value);
        return p;
    }
    static Parsed refused(std::string reason) {
        Parsed p;
        p.reason_ = std::move(reason);
        return p;
    }

    explicit operator bool() const { return value_.has_value(); }
    const T& value() const { return *value_; }
    T& value() { return *value_; }
    // "" when the text was read.
    const std::string& reason() const { return reason_; }

private:
    Parsed() = default;
    std::optional<T> value_;
    std::string reason_;
};

}  // namespace hl::base
