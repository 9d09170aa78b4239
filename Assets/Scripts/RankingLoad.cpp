#include "RankingLoad.h"

#include <algorithm>
#include <functional>

#include "SavedState.h"
#include "ScoreAPI.h"
#include "ScoreProtocol.h"
#include "Showing.h"
#include "SlotManager.h"
#include "engine/Engine.h"
#include "engine/Store.h"

namespace {

// The JSON text of a value with its double quotes removed, as one log line.
std::string withoutQuotes(const engine::Json& value) {
    // Indent -1 keeps the text on one line, and the replace handler substitutes invalid UTF-8
    // where the strict one would throw.
    std::string text = value.dump(-1, ' ', false, engine::Json::error_handler_t::replace);
    text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
    return text;
}

// Moves the UI elements of the row and all its descendants, since each keeps its own rect. The
// lambda is held in a std::function so that it can call itself.
void shiftRow(engine::SceneObject& row, float dy) {
    std::function<void(engine::SceneObject&)> shift = [&](engine::SceneObject& o) {
        for (const auto& c : o.components())
            if (auto* e = dynamic_cast<engine::UIElement*>(c.get())) e->rect.y += dy;
        for (engine::SceneObject* child : o.children())
            shift(*child);
    };
    shift(row);
}

}  // namespace

void RankingLoad::onCreate() {
    if (ScoreAPI* scores = ScoreAPI::instance.get()) {
        loadedConnection_ = scores->OnJsonLodaded.subscribe(this, &RankingLoad::LoadJSONSlots);
    }
}

void RankingLoad::onDestroy() {
    loadedConnection_.disconnect();
}

void RankingLoad::onEnable() {
    if (saved::has(store(), saved::RankingText))
        if (engine::Text* t = text.get()) t->text = saved::get(store(), saved::RankingText);
    show(loading, true);
    if (ScoreAPI* scores = ScoreAPI::instance.get()) scores->GetTopScores();
    const engine::SceneObject* box = content.get();
    // Rows from an earlier answer stay readable while the new request runs, so the indicator is
    // hidden again.
    if (box && !box->children().empty()) show(loading, false);
}

void RankingLoad::onFirstFrame() {
    // Right after an enabling the score client drops this as a request already in flight.
    if (ScoreAPI* scores = ScoreAPI::instance.get()) scores->GetTopScores();
}

void RankingLoad::LoadJSONSlots(const engine::Json& leaderboard) {
    const std::string message = scores::readValue(leaderboard, "leaderboard_msg");
    engine::Store& s = store();
    if (saved::has(s, saved::RankingText) && saved::get(s, saved::RankingText) == message) {
        if (engine::Text* t = text.get()) t->text = saved::get(s, saved::RankingText);
    } else {
        if (engine::Text* t = text.get()) t->text = message;
        saved::set(s, saved::RankingText, message);
    }

    engine::SceneObject* box = content.get();
    if (box)
        for (engine::SceneObject* child : box->children())
            engine().destroy(*child);

    const engine::Json* entries = nullptr;
    if (leaderboard.is_object())
        if (auto it = leaderboard.find("top_scores"); it != leaderboard.end() && it->is_array())
            entries = &*it;
    const std::size_t count = entries ? entries->size() : 0;
    firstRow_ = 0;
    rows_.clear();
    placed_.clear();
    rows_.reserve(count);
    placed_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (!slot) break;
        engine::SceneObject& row = engine().instantiate(*slot, {0, 0, 0}, 0, box);
        const engine::Json& entry = (*entries)[i];
        log().info(withoutQuotes(entry));
        rows_.emplace_back(&row);
        placed_.push_back(0);  // the template's place
        // Rows below the panel's room are kept but not shown, a broken entry's row too. They are
        // hidden before they are filled, so they fetch no picture until shown, and laid out then.
        const bool shown = static_cast<int>(i) < visibleRows;
        if (shown) {
            place(i, static_cast<int>(i));
        } else {
            row.setActive(false);
            placed_.back() = -1;
        }
        bool whole = true;
        if (auto* manager = row.getComponent<SlotManager>()) {
            const auto ranking = scores::readInt(entry, "ranking");
            const std::string imageUrl = scores::readValue(entry, "image_url");
            const std::string username = scores::readValue(entry, "username");
            const auto points = scores::readInt(entry, "score");
            whole = ranking && points;
            if (whole) manager->SetSlot(*ranking, imageUrl, username, *points);
            // A row with a kept run log may be watched (members that older services do not send).
            if (whole && entry.is_object() && entry.contains("run_url"))
                manager->SetRun(scores::readValue(entry, "run_url"), scores::readValue(entry, "run_version"));
        }
        if (!whole) {
            // Its row stays as the template made it.
            log().error(
                "RankingLoad: entry " + std::to_string(i) +
                " of the leaderboard has no whole ranking or score; the rest of the answer is left out");
            return;
        }
        if (!row.parent()) engine().destroy(row);
    }
    show(loading, false);
}

void RankingLoad::place(std::size_t index, int slotIndex) {
    engine::SceneObject* row = rows_[index].get();
    if (!row) return;
    const int from = placed_[index] < 0 ? 0 : placed_[index];
    if (from != slotIndex) shiftRow(*row, rowHeight * static_cast<float>(slotIndex - from));
    placed_[index] = slotIndex;
}

void RankingLoad::ScrollRows(int delta) {
    const int count = static_cast<int>(rows_.size());
    const int shown = std::max(0, visibleRows);
    const int first = std::clamp(firstRow_ + delta, 0, std::max(0, count - shown));
    if (first == firstRow_) return;
    for (int i = firstRow_; i < std::min(count, firstRow_ + shown); ++i)
        if (i < first || i >= first + shown)
            if (engine::SceneObject* row = rows_[static_cast<std::size_t>(i)].get()) row->setActive(false);
    firstRow_ = first;
    for (int i = first; i < std::min(count, first + shown); ++i) {
        // The first time a row is shown it is laid out (its picture download starts with it).
        place(static_cast<std::size_t>(i), i - first);
        if (engine::SceneObject* row = rows_[static_cast<std::size_t>(i)].get()) row->setActive(true);
    }
}

void RankingLoad::describe(engine::FieldTable& t) {
    t.computed("slot", [this] { return slot ? engine::Json(slot->name()) : engine::Json(nullptr); });
    t.readOnly("content", content);
    t.readOnly("text", text);
    t.readOnly("loading", loading);
    t.field("rowHeight", rowHeight);
    t.field("visibleRows", visibleRows);
    t.readOnly("firstRow", firstRow_);
    t.method("ScrollUp", [this] { ScrollUp(); });
    t.method("ScrollDown", [this] { ScrollDown(); });
}
