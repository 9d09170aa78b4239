#include "ScoreAPI.h"

#include "ScoreProtocol.h"
#include "engine/Engine.h"
#include "engine/Singleton.h"

engine::Ref<ScoreAPI> ScoreAPI::instance;

void ScoreAPI::onCreate() {}
void ScoreAPI::onFirstFrame() {}
void ScoreAPI::describe(engine::FieldTable&) {}
void ScoreAPI::GetTopScores() {}
void ScoreAPI::UploadScore(float, std::string, engine::DateTime, engine::DateTime) {}
void ScoreAPI::UploadScore(std::int32_t, std::string) {}
