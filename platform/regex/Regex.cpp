// engine::Regex on PCRE2: the pattern is compiled in UTF mode with Unicode properties, and every
// match runs under a match limit, so that no text can make a match run away.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>

#include "engine/Regex.h"

namespace engine {

namespace {

// Backtracking steps a single match may take; far beyond what a handle of a few dozen characters
// needs, small enough that no input stalls the frame.
constexpr uint32_t kMatchLimit = 100'000;

class Pcre2Regex final : public Regex {
  public:
    explicit Pcre2Regex(pcre2_code* code) : code_(code), context_(pcre2_match_context_create(nullptr)) {
        if (context_) pcre2_set_match_limit(context_, kMatchLimit);
    }
    ~Pcre2Regex() override {
        pcre2_match_context_free(context_);
        pcre2_code_free(code_);
    }
    Pcre2Regex(const Pcre2Regex&) = delete;
    Pcre2Regex& operator=(const Pcre2Regex&) = delete;

    bool matches(std::string_view text) const override {
        // Match data per call: the regex may be used from more than one thread.
        std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
            pcre2_match_data_create_from_pattern(code_, nullptr), &pcre2_match_data_free);
        if (!data) return false;
        const int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0,
                                   data.get(), context_);
        // Negative: no match, text that is not UTF-8, or the limit reached; none of them is a match.
        return rc >= 0;
    }

  private:
    pcre2_code* code_;
    pcre2_match_context* context_;
};

}  // namespace

std::unique_ptr<Regex> Regex::compile(std::string_view pattern, std::string& error) {
    int code = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* compiled = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                         PCRE2_UTF | PCRE2_UCP, &code, &offset, nullptr);
    if (!compiled) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(code, message, sizeof message);
        error = "at offset " + std::to_string(offset) + ": " + reinterpret_cast<const char*>(message);
        return nullptr;
    }
    return std::make_unique<Pcre2Regex>(compiled);
}

}  // namespace engine
