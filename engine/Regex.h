#pragma once
// A compiled regular expression over UTF-8 text, in UTF mode with Unicode properties (\p{L},
// \p{Nd}, ... cover every script). Declared by the engine so that game code can match without
// seeing a regex library; defined in platform/regex (PCRE2), which every program that uses it links.
#include <memory>
#include <string>
#include <string_view>

namespace engine {

class Regex {
  public:
    // Compiles the pattern (no options: case-sensitive, single line); nullptr with `error` set when
    // the pattern is not valid.
    static std::unique_ptr<Regex> compile(std::string_view pattern, std::string& error);
    virtual ~Regex() = default;
    // Whether the pattern matches the text; the pattern's own anchors decide how much of it. Text
    // that is not valid UTF-8 never matches.
    virtual bool matches(std::string_view text) const = 0;
};

}  // namespace engine
