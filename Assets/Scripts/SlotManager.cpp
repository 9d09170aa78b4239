#include "SlotManager.h"

#include "RunAddress.h"
#include "Showing.h"
#include "engine/Desktop.h"
#include "engine/Engine.h"
#include "engine/RuntimePictures.h"
#include "engine/Settings.h"
#include "engine/Web.h"

void SlotManager::SetSlot(std::int32_t rankValue, const std::string& profile, const std::string& name,
                          std::int32_t scoreValue) {
    if (engine::Text* t = rank.get()) t->text = std::to_string(rankValue);
    // Hidden until LoadImage has a picture to show, so a failed or refused download does not leave
    // the previous player's picture visible.
    if (engine::Image* p = profilePicture.get()) p->object().setActive(false);
    // A download for the previous profile could otherwise finish later and put its picture in this
    // row.
    stopAllSequences();
    url_ = profile;
    fetched_ = false;
    // A row made while the panel is hidden fetches its picture once it is shown.
    if (!url_.empty() && running()) startSequence(LoadImage(url_));
    if (rankValue == 1) {
        show(gold, true);
    } else if (rankValue == 2) {
        show(silver, true);
    } else if (rankValue == 3) {
        show(bronze, true);
    } else {
        show(gold, false);
        show(silver, false);
        show(bronze, false);
    }
    if (engine::Text* t = user.get()) t->text = "@" + name;
    if (engine::Text* t = score.get()) t->text = std::to_string(scoreValue);
}

void SlotManager::SetRun(const std::string& runUrl, const std::string& runVersion) {
    const auto address = runVersion == engine().settings().appVersion
                             ? scores::runLogAddress(runUrl, engine().settings().scoreServiceUrl)
                             : std::nullopt;
    runAddress_ = address.value_or("");
    show(watchButton, !runAddress_.empty());
}

void SlotManager::WatchRun() {
    if (runAddress_.empty()) return;
    startSequence(FetchRun(runAddress_));
}

engine::Sequence SlotManager::FetchRun(std::string url) {
    engine::WebRequest request = engine().service<engine::WebClient>().get(url);
    co_await request;
    engine::RunViewer* viewer = engine().findService<engine::RunViewer>();
    if (!request.succeeded()) {
        const char* message =
            request.status() == 404 ? scores::watch_text::kGone : scores::watch_text::kNoNetwork;
        log().error("SlotManager: the run at " + url + " could not be fetched: " + request.error());
        if (viewer) viewer->showWatchProblem(message);
        co_return;
    }
    if (!viewer) {
        log().info("SlotManager: this run has no watch screen; the run at " + url + " is not shown");
        co_return;
    }
    viewer->watchRun(request.text());
}

// The check for running sequences keeps a download already under way from being started twice.
void SlotManager::onEnable() {
    // A download cut short by the panel closing starts again when it opens.
    if (!url_.empty() && !fetched_ && runningSequences() == 0) startSequence(LoadImage(url_));
}

engine::Sequence SlotManager::LoadImage(std::string url) {
    engine::WebRequest request = engine().service<engine::WebClient>().get(url);
    co_await request;
    fetched_ = true;
    if (!request.succeeded()) {
        log().info("Error getting image: " + request.error() + "   " +
                   std::string(engine::webResultName(request.result())));
        co_return;
    }
    log().info("Image downloaded correctly");
    const auto bytes = request.bytes();
    if (bytes.size() > kMaxPictureBytes) {
        log().error("SlotManager: the picture at " + url + " is larger than " +
                    std::to_string(kMaxPictureBytes) + " bytes; the row shows no picture");
        co_return;
    }
    engine::PictureDecoder* decoder = engine().findService<engine::PictureDecoder>();
    if (!decoder) {
        log().info("SlotManager: no picture decoder in this run; the row shows no picture");
        co_return;
    }
    std::string error;
    auto picture = decoder->decode(bytes, kMaxPictureSide, kMaxPictureSide, error);
    request.release();
    if (!picture) {
        log().error("SlotManager: the picture at " + url + " cannot be shown: " + error);
        co_return;
    }
    if (!picture_.empty()) engine().service<engine::RuntimePictures>().remove(picture_);
    picture_ = engine().service<engine::RuntimePictures>().add(std::move(*picture));
    if (engine::Image* p = profilePicture.get()) {
        p->picture = picture_;
        p->object().setActive(true);
    }
}

void SlotManager::onDestroy() {
    if (!picture_.empty()) engine().service<engine::RuntimePictures>().remove(picture_);
    picture_.clear();
}

void SlotManager::describe(engine::FieldTable& t) {
    t.readOnly("rank", rank);
    t.readOnly("profilePicture", profilePicture);
    t.readOnly("gold", gold);
    t.readOnly("silver", silver);
    t.readOnly("bronze", bronze);
    t.readOnly("user", user);
    t.readOnly("score", score);
    t.readOnly("watchButton", watchButton);
    t.computed("picture", [this] { return engine::Json(picture_); });
    t.computed("runAddress", [this] { return engine::Json(runAddress_); });
    t.methodJson("SetSlot", [this](const engine::Json& args) {
        SetSlot(engine::fromJson<std::int32_t>(args.at(0)), engine::fromJson<std::string>(args.at(1)),
                engine::fromJson<std::string>(args.at(2)), engine::fromJson<std::int32_t>(args.at(3)));
        return engine::Json();
    });
}
