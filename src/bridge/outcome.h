#pragma once
// The answer of one bridge call: a JSON result or a failure text.
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <utility>

namespace hl::bridge {

struct Outcome {
    bool ok = false;
    // JSON text of the result when ok, else the failure text shown to the user.
    std::string body;

    static Outcome json_text(std::string json) { return {true, std::move(json)}; }
    // Texts in a result (paths above all: file names are bytes) need not be
    // valid UTF-8; bad bytes become U+FFFD rather than failing the answer.
    static Outcome value(const nlohmann::json& v) {
        return {true, v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
    }
    static Outcome null() { return {true, "null"}; }
    static Outcome failure(std::string text) { return {false, std::move(text)}; }

    // The wire envelope both transports carry: {"ok":RESULT} or {"err":"text"}.
    std::string envelope() const;
};

// A command's failure whose text must survive whole: what() ends at the
// first NUL, and a refused file name may carry one. The guard answers text().
class CommandError : public std::runtime_error {
public:
    explicit CommandError(std::string text) : std::runtime_error(text), text_(std::move(text)) {}
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

}  // namespace hl::bridge
