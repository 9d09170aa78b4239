// The score service's wire format as pure functions: the new-score body byte for byte, the game id
// chain, the reading rule of leaderboard values, the version verdict and the reading of untrusted
// answers.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "GameFixture.h"
#include "ScoreProtocol.h"
#include "engine/DateTime.h"
#include "engine/Sha256.h"

namespace {

using corre_test::CaseName;

// The two times must agree with the literal text in expectedBody. Month 3, day 7, 9 h, 5 min and 4
// s are single digits, so the body has to pad them with zeros, and 21 h shows the 24-hour clock.
const engine::DateTime kStart = engine::DateTime::fromFields(2026, 3, 7, 9, 5, 4);
const engine::DateTime kEnd = engine::DateTime::fromFields(2026, 3, 7, 21, 15, 59);

// Game ids computed independently, with the shell's sha256sum over printf'd stages:
//   a=$(printf '%s%s%s' S SEP N | sha256sum); b=$(printf '%s%s%s' $a N S | sha256sum);
//   printf '%s%s%s' S $b N | sha256sum
constexpr const char* kId1000Demo = "2b7ef7397e0ca6821ba9721950f5aafe201eaab8791cc8e8c1e1884d407d7fc2";
// Score 0 with the fallback name, shared by the id case and the body case "zero". A change to the
// id chain means computing these constants again with the shell recipe, not copying the program's
// own result.
constexpr const char* kId0NotFound = "3aea0b617851f0a3edabad1b3563880cae98301af3df1343af607a6751099a33";
// The quote and backslash are hashed as they stand in the name, not in their JSON-escaped form.
constexpr const char* kIdMinus42Quoted = "5887c6362e3152120b610dd284383a00d64888126f6f42af14710bd15e78efb8";
// Same score and name as the next constant. The two differ just in the separator, "#" here and "|"
// there, which enters the first stage and so changes the whole id.
constexpr const char* kId123Spanish = "ec9553160b62160e8331c9cbe0dd7bb97414b43d3851ce56b4d448f89cb72cb4";
constexpr const char* kId123SpanishBar = "21450491965ec59ebda785baa23f9fba541e27f3877fba03c940f77a705e6c71";

// Published digests of the empty text and of "abc". They pin the hash on its own: if these pass
// and GameIdChain fails, the error lies in how the stages are joined.
TEST(Sha256, KnownDigests) {
    EXPECT_EQ(engine::sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(engine::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

struct IdCase {
    const char* name;
    std::int32_t score;
    const char* player;
    const char* separator;
    const char* id;
};
class GameIdChain : public ::testing::TestWithParam<IdCase> {};

// The score enters as an integer and is hashed as decimal text, sign included: -42 contributes
// "-42".
TEST_P(GameIdChain, MatchesAnIndependentComputation) {
    const IdCase& c = GetParam();
    EXPECT_EQ(scores::gameId(c.score, c.player, c.separator), c.id);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GameIdChain,
    ::testing::Values(IdCase{"demo", 1000, "@corre_demo", "#", kId1000Demo},
                      IdCase{"zeroFallback", 0, "NotFoundName", "#", kId0NotFound},
                      IdCase{"negativeQuoteBackslash", -42, "@a\"b\\c", "#", kIdMinus42Quoted},
                      IdCase{"nonLatin", 123, "@ñandú_日本", "#", kId123Spanish},
                      IdCase{"otherSeparator", 123, "@ñandú_日本", "|", kId123SpanishBar}),
    CaseName());

// Builds the wanted body by plain joining, so the uneven blanks (two before "name", none before
// the times) are part of what is checked. nameJson must arrive already quoted and escaped, while
// score and id are given bare because the quotes around them are here. The times repeat kStart and
// kEnd.
std::string expectedBody(const std::string& score, const std::string& nameJson, const std::string& id) {
    return "{ \"score\" : \"" + score + "\",  \"name\" : " + nameJson +
           ",\"game_started_at\" : \"2026-03-07T09:05:04\",\"game_ended_at\" : \"2026-03-07T21:15:59\""
           ",\"game_id\" : \"" +
           id + "\",\"auth\" : \"pendiente no implementanda en el backend\" }";
}

// score is the untruncated float the game holds; body is the full text it must lead to.
struct BodyCase {
    const char* name;
    float score;
    const char* player;
    std::string body;
};
class NewScoreBody : public ::testing::TestWithParam<BodyCase> {};

// Goes through the overload that takes a float score and two DateTimes, so truncation, time
// formatting, escaping and the id chain are checked together. The tests further down pass an
// integer and ready-made time texts instead.
TEST_P(NewScoreBody, IsWrittenByteForByte) {
    const BodyCase& c = GetParam();
    const std::string body = scores::newScoreBody(c.score, c.player, kStart, kEnd, "#");
    EXPECT_EQ(body, c.body);
    // Whatever the name, the body is one line of valid JSON whose name reads back as given.
    EXPECT_EQ(body.find('\n'), std::string::npos);
    const engine::Json parsed = engine::Json::parse(body);
    // score, name, game_started_at, game_ended_at, game_id and auth make six. A name that broke
    // out of its quotes could add or lose a member.
    EXPECT_EQ(parsed.size(), 6u);
    EXPECT_EQ(parsed.at("name").get<std::string>(), c.player);
}

// The fractional scores show that the id is computed from the truncated score, the same number
// that is sent: 123.9 gives "123" with the id of 123. -42.7 gives "-42", where rounding down would
// give -43.
INSTANTIATE_TEST_SUITE_P(
    Cases, NewScoreBody,
    ::testing::Values(
        BodyCase{"zero", 0.f, "NotFoundName", expectedBody("0", "\"NotFoundName\"", kId0NotFound)},
        BodyCase{"truncated", 123.9f, "@ñandú_日本", expectedBody("123", "\"@ñandú_日本\"", kId123Spanish)},
        BodyCase{"negativeTowardZero", -42.7f, "@a\"b\\c",
                 expectedBody("-42", "\"@a\\\"b\\\\c\"", kIdMinus42Quoted)},
        BodyCase{"demo", 1000.f, "@corre_demo", expectedBody("1000", "\"@corre_demo\"", kId1000Demo)}),
    CaseName());

TEST(NewScoreBody, ControlCharactersAreEscapedAndTheIdUsesTheRawName) {
    const std::string name = "@tab\there\x01";
    const std::string body = scores::newScoreBody(7, name, "2026-03-07T09:05:04", "2026-03-07T21:15:59", "#");
    EXPECT_NE(body.find("\"name\" : \"@tab\\there\\u0001\""), std::string::npos) << body;
    EXPECT_EQ(engine::Json::parse(body).at("game_id"), scores::gameId(7, name, "#"));
}

// Byte 0xFF never occurs in UTF-8, so it goes out as U+FFFD, the three bytes EF BF BD. Hashing the
// bytes as given would produce an id that does not belong to the name in the body.
TEST(NewScoreBody, ANameThatIsNotUtf8IsSentAsReplacedAndItsIdMatchesWhatIsSent) {
    // The service recomputes the id from the name it receives; both must be the same text.
    const std::string body =
        scores::newScoreBody(5, "@bad\xff", "2026-03-07T09:05:04", "2026-03-07T21:15:59", "#");
    const engine::Json parsed = engine::Json::parse(body);
    const std::string sent = parsed.at("name").get<std::string>();
    EXPECT_EQ(sent, "@bad\xEF\xBF\xBD");
    EXPECT_EQ(parsed.at("game_id").get<std::string>(), scores::gameId(5, sent, "#"));
}

// Converting a float outside the integer's range is undefined in C++, so the limits have to be
// applied before the cast. 3e10 is far above 2147483647 and becomes that maximum, -3e10 becomes
// the minimum, and NaN, which has no nearest integer, becomes 0.
TEST(TruncateScore, TowardZeroAndClampedOutsideTheRange) {
    EXPECT_EQ(scores::truncateScore(123.9f), 123);
    EXPECT_EQ(scores::truncateScore(-0.5f), 0);
    EXPECT_EQ(scores::truncateScore(-123.9f), -123);
    EXPECT_EQ(scores::truncateScore(3e10f), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(scores::truncateScore(-3e10f), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(scores::truncateScore(std::numeric_limits<float>::quiet_NaN()), 0);
}

// One value read both ways: text is what readValue must return, number what readInt must return,
// with nullopt where the value is not a whole number within 32 bits.
struct ReadCase {
    const char* name;
    const char* row;  // a JSON object holding "v" (or not)
    const char* text;
    std::optional<std::int32_t> number;
};
class ReadingRule : public ::testing::TestWithParam<ReadCase> {};

// readValue has a text for any row here, even "null" for an absent key; it is readInt that tells
// whether there is a usable number.
TEST_P(ReadingRule, TakesTheJsonTextWithoutQuotes) {
    const ReadCase& c = GetParam();
    const engine::Json row = engine::Json::parse(c.row);
    EXPECT_EQ(scores::readValue(row, "v"), c.text);
    EXPECT_EQ(scores::readInt(row, "v"), c.number);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadingRule,
    ::testing::Values(
        ReadCase{"number", R"({"v":3})", "3", 3}, ReadCase{"stringDigit", R"({"v":"3"})", "3", 3},
        ReadCase{"wholeFloat", R"({"v":3.0})", "3", 3}, ReadCase{"exponent", R"({"v":3e0})", "3", 3},
        ReadCase{"blanksAndSign", R"({"v":" -12 "})", " -12 ", -12},
        ReadCase{"plusSign", R"({"v":"+7"})", "+7", 7},
        ReadCase{"twoSigns", R"({"v":"+-7"})", "+-7", std::nullopt},
        ReadCase{"fraction", R"({"v":3.5})", "3.5", std::nullopt},
        ReadCase{"lowest", R"({"v":-2147483648})", "-2147483648", std::numeric_limits<std::int32_t>::min()},
        ReadCase{"beyond32Bits", R"({"v":2147483648})", "2147483648", std::nullopt},
        ReadCase{"absent", R"({"w":1})", "null", std::nullopt},
        ReadCase{"null", R"({"v":null})", "null", std::nullopt},
        ReadCase{"boolean", R"({"v":true})", "true", std::nullopt},
        ReadCase{"escapesStayEscaped", R"({"v":"a\"b\\c"})", "a\\b\\\\c", std::nullopt},
        ReadCase{"nonLatin", R"({"v":"José_日本"})", "José_日本", std::nullopt},
        ReadCase{"emptyString", R"({"v":""})", "", std::nullopt},
        ReadCase{"digitsInsideText", R"({"v":"3 puntos"})", "3 puntos", std::nullopt},
        ReadCase{"controlCharacterEscaped", R"({"v":"a\tb"})", "a\\tb", std::nullopt},
        ReadCase{"hugeUnsigned", R"({"v":18446744073709551615})", "18446744073709551615", std::nullopt},
        ReadCase{"hugeNegative", R"({"v":-9007199254740993})", "-9007199254740993", std::nullopt},
        ReadCase{"plainHandle", R"({"v":"ana.corre_99"})", "ana.corre_99", std::nullopt}),
    CaseName());

struct VerdictCase {
    const char* name;
    const char* answer;
    bool update;
};
class VersionVerdict : public ::testing::TestWithParam<VerdictCase> {};

// The answer is searched as plain text, not parsed. The verdict is "no update" when "false" occurs
// and "true" does not; an empty, unknown or mixed answer counts as an update.
TEST_P(VersionVerdict, IsUpdateUnlessOnlyFalseOccurs) {
    EXPECT_EQ(scores::versionSaysUpdate(GetParam().answer), GetParam().update);
}

// The search is case sensitive, so "False" is not recognised and means update, while "false"
// inside a JSON object with a trailing newline is found.
INSTANTIATE_TEST_SUITE_P(Cases, VersionVerdict,
                         ::testing::Values(VerdictCase{"true", "true", true},
                                           VerdictCase{"false", "false", false},
                                           VerdictCase{"both", "false true", true},
                                           VerdictCase{"empty", "", true},
                                           VerdictCase{"capitalFalse", "False", true},
                                           VerdictCase{"falseInText", "{\"update\": false}\n", false},
                                           VerdictCase{"neither", "ok", true}),
                         CaseName());

// text is a std::string because some cases are built at registration and run to hundreds of
// kilobytes.
struct AnswerCase {
    const char* name;
    std::string text;
    bool accepted;
    const char* problem;  // part of the error text when refused
};
class UntrustedAnswer : public ::testing::TestWithParam<AnswerCase> {};

// Runs with a limit of 1048576 bytes and 64 levels. Acceptance must also leave error empty, and a
// refusal must name its cause, so a text refused for the wrong reason fails here too.
TEST_P(UntrustedAnswer, IsAcceptedOnlyAsAReadableObjectWithinTheLimits) {
    const AnswerCase& c = GetParam();
    std::string error;
    const auto parsed = scores::parseAnswerObject(c.text, 1 << 20, 64, error);
    EXPECT_EQ(parsed.has_value(), c.accepted) << error;
    if (c.accepted) {
        EXPECT_TRUE(parsed->is_object());
        EXPECT_TRUE(error.empty());
    } else {
        EXPECT_NE(error.find(c.problem), std::string::npos) << error;
    }
}

// Wraps depth openings and closings in one outer object, so the nesting is depth + 1: 62 brackets
// make 63 levels, within the limit of 64. With "{\"a\":" as opening the innermost object has no
// value and is not valid JSON, which doesn't matter as long as the depth is refused first.
std::string nested(int depth, const std::string& open, const std::string& close) {
    std::string s = "{\"a\":";
    for (int i = 0; i < depth; ++i)
        s += open;
    for (int i = 0; i < depth; ++i)
        s += close;
    return s + "}";
}

// 1e400 is beyond the largest double, about 1.8e308. In invalidUtf8 the byte C3 announces a second
// byte that never comes. overLimit holds 1048576 letters plus 8 bytes of JSON around them, so it
// is 8 bytes too long and otherwise well formed.
INSTANTIATE_TEST_SUITE_P(
    Cases, UntrustedAnswer,
    ::testing::Values(
        AnswerCase{"object", R"({"leaderboard_msg":"Hola","top_scores":[]})", true, ""},
        AnswerCase{"nestedWithinLimit", nested(62, "[", "]"), true, ""},
        AnswerCase{"array", "[1,2]", false, "not a JSON object"},
        AnswerCase{"string", "\"hola\"", false, "not a JSON object"},
        AnswerCase{"number", "3", false, "not a JSON object"}, AnswerCase{"empty", "", false, "parse error"},
        AnswerCase{"html", "<html>Bad gateway</html>", false, "parse error"},
        AnswerCase{"truncated", R"({"top_scores":[)", false, "parse error"},
        AnswerCase{"trailingText", R"({"a":1} x)", false, "parse error"},
        AnswerCase{"deepArrays", nested(100000, "[", "]"), false, "nested deeper than 64"},
        AnswerCase{"deepObjects", nested(100000, "{\"a\":", "}"), false, "nested deeper than 64"},
        AnswerCase{"numberBeyondDouble", R"({"top_scores":[{"score":1e400}]})", false, "number overflow"},
        AnswerCase{"negativeBeyondDouble", R"({"x":-1e400})", false, "number overflow"},
        AnswerCase{"invalidUtf8", "{\"msg\":\"caf\xc3\"}", false, "UTF-8"},
        AnswerCase{"overLimit", "{\"a\":\"" + std::string(1 << 20, 'x') + "\"}", false, "larger than"}),
    CaseName());

// The text is 104857600 opening brackets, which also breaks the depth limit. Getting the size
// message, with the 4194304 of this call in it, shows that the length is tested first.
TEST(UntrustedAnswer, A100MegabyteBodyIsRefusedBeforeParsing) {
    const std::string body(100u << 20, '[');
    std::string error;
    EXPECT_FALSE(scores::parseAnswerObject(body, 4u << 20, 64, error));
    EXPECT_NE(error.find("larger than 4194304 bytes"), std::string::npos) << error;
}

}  // namespace
