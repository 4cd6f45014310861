#pragma once
// The answer of one bridge call: a JSON result or a failure text.
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

namespace hl::bridge {

struct Outcome {
    bool ok = false;
    // JSON text of the result when ok, else the failure text shown to the user.
    std::string body;

    static Outcome json_text(std::string json) { return {true, std::move(json)}; }
    static Outcome value(const nlohmann::json& v) { return {true, v.dump()}; }
    static Outcome null() { return {true, "null"}; }
    static Outcome failure(std::string text) { return {false, std::move(text)}; }

    // The wire envelope both transports carry: {"ok":RESULT} or {"err":"text"}.
    std::string envelope() const;
};

}  // namespace hl::bridge
