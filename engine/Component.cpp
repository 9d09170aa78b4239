#include "engine/Component.h"

#include "engine/DateTime.h"
#include "engine/Engine.h"
#include "engine/SceneObject.h"
#include "engine/Store.h"

namespace engine {

Component::~Component() = default;

void Component::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    // The flag has already changed here, because the engine compares the new running state with
    // whether onEnable was called.
    if (object_ && object_->hasEngine()) engine().componentEnabledChanged(*this);
}

Engine& Component::engine() const {
    return object_->engine();
}
Time& Component::time() const {
    return engine().time();
}
Random& Component::random() const {
    return engine().random();
}
Log& Component::log() const {
    return engine().log();
}
Store& Component::store() const {
    return engine().store();
}
Input& Component::input() const {
    return engine().input();
}
Clock& Component::clock() const {
    return engine().clock();
}

void Component::startSequence(Sequence sequence) {
    engine().startSequence(*this, std::move(sequence));
}
void Component::stopAllSequences() {
    engine().endSequences(*this);
}
std::size_t Component::runningSequences() const {
    return sequences_.size();
}

Json objectRefJson(const SceneObject* object) {
    if (!object) return nullptr;
    return Json{{"$object", object->id()}};
}
Json componentRefJson(const Component* component) {
    if (!component) return nullptr;
    return Json{{"$object", component->object().id()}};
}

}  // namespace engine
