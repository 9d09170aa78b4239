#pragma once
// ScoreAPI: the game's only door to the score service. A persistent singleton made by scene 0.
//
// - At its first frame (once per start of the application) it checks the version and resends every
//   body held in the pending score slots "Score0".."Score99".
// - UploadScore(score, name, start, end) posts a finished run; a failed sending keeps the body in
//   the first free slot ("No space for more scores" when all 100 are held).
// - GetTopScores() fetches the leaderboard, one request at a time; a failure is repeated after a
//   pause that grows from 0.5 s to at most 30 s (with jitter), until one succeeds; a readable answer
//   raises OnJsonLodaded with the parsed object.
// - UploadRunLog(...) sends a finished run's log (POST run-log) once the run's new-score request
//   has been answered. The log is kept in the engine's run-log outbox until the service has taken
//   or refused it; one still there goes out again at the next start, after the score slots' resends.
// All requests are timed sequences of this component, so they go on across scene changes.
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/DateTime.h"
#include "engine/Event.h"
#include "engine/Json.h"
#include "engine/RunLogOutbox.h"
#include "engine/Singleton.h"

// Plain records that mirror the leaderboard answer (the leaderboard view reads the parsed document
// by key instead).
struct TopScore {
    std::int32_t ranking = 0;
    std::int32_t score = 0;
    std::string username;
    std::string image_url;
};
struct Root {
    engine::DateTime end_session;
    std::vector<TopScore> top_scores;
};

class ScoreAPI : public engine::Component {
    CORRE_COMPONENT(ScoreAPI)
  public:
    static const engine::Instance<ScoreAPI> instance;

    std::string url;  // the service's base address (the build's setting unless the scene sets one)
    std::string newScoreLink = "new-score";
    std::string getLeadersLink = "top-scores";
    std::string consultAppVersion = "check-version";
    std::string runLogLink = "run-log";
    engine::Event<const engine::Json&> OnJsonLodaded;
    engine::Event<> OnApplicationVersionCheck;

    // Pauses between failed leaderboard requests: the first waits about kFirstRetryPause seconds of
    // real time, each further one doubles up to kMaxRetryPause; each is drawn between half of that
    // and all of it, so that many players do not retry in step.
    static constexpr double kFirstRetryPause = 0.5;
    static constexpr double kMaxRetryPause = 30;
    // Leaderboard answers nested deeper than this are refused before they are parsed.
    static constexpr int kMaxAnswerDepth = 64;

    void onCreate() override;
    void onFirstFrame() override;
    void describe(engine::FieldTable& t) override;

    void GetTopScores();
    void UploadScore(float score, std::string name, engine::DateTime start, engine::DateTime end);
    void UploadScore(std::int32_t pos, std::string data);
    // Sends the log of a run whose score was uploaded with this score, name, start and end.
    void UploadRunLog(std::string bytes, std::int32_t score, const std::string& name, engine::DateTime start,
                      engine::DateTime end);

    bool isBlockingExtraPetition() const { return blockExtraPetition; }
    // The pause before the next leaderboard retry, before jitter (kFirstRetryPause after a success).
    double nextRetryPause() const { return retryPause; }
    // Reseeds the retry jitter (tests).
    void seedRetryJitter(std::uint64_t seed) { jitter.seed(seed); }

  private:
    engine::Sequence GetScores();
    engine::Sequence SendToServer(float score, std::string name, engine::DateTime start,
                                  engine::DateTime end);
    engine::Sequence SendToServerData(std::int32_t pos, std::string data);
    engine::Sequence CheckVersion();
    engine::Sequence SendRunLog(engine::PendingRunLog pending);
    engine::Sequence ResendRunLogs();
    std::string GenerateGameID(std::int32_t score, const std::string& name) const;
    static std::string GenerateSha256Hash(const std::string& input);
    // Keeps a body whose first sending failed in the first free slot.
    void keepInFreeSlot(const std::string& body);
    // A failed leaderboard request: waits the current pause, then asks again.
    engine::Sequence RetryScores();

    int newScoresInFlight = 0;  // run logs go out once their runs' new-score requests are answered
    bool blockExtraPetition = false;
    bool retryWaiting = false;  // a retry of the leaderboard request is waiting for its pause
    bool retryDue = false;      // the last leaderboard request failed and none has been answered since
    double retryPause = kFirstRetryPause;
    std::mt19937_64 jitter;  // its own generator: the game's seeded sequence stays untouched
};

// Demo: logs the game id of a fixed sample (the score 1000 and the build's sample handle).
class Demo : public engine::Component {
    CORRE_COMPONENT(Demo)
  public:
    std::string sampleHandle;  // the build's demoHandle unless the scene sets one

    void onFirstFrame() override;
    void describe(engine::FieldTable& t) override;

    // The client's game id and digest; the game id uses this build's separator.
    std::string GenerateGameId(std::int32_t score, const std::string& name) const;
    static std::string GenerateSha256Hash(const std::string& input);
};
