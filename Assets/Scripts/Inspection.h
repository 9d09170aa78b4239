#pragma once
// Inspection of fields that the field table cannot show by itself: clips and templates by their
// names, events by how many handlers they have, a class-wide instance slot as a reference.
#include <string>
#include <utility>

#include "engine/Audio.h"
#include "engine/Event.h"
#include "engine/FieldTable.h"
#include "engine/Scene.h"
#include "engine/Singleton.h"

inline engine::Json nameOf(const engine::AudioClip* clip) {
    return clip ? engine::Json(clip->name) : engine::Json(nullptr);
}
inline engine::Json nameOf(const engine::Template* tmpl) {
    return tmpl ? engine::Json(tmpl->name()) : engine::Json(nullptr);
}

// Names of a list of clips or templates, in list order; null for an empty entry.
template <class List>
engine::Json namesOf(const List& list) {
    engine::Json names = engine::Json::array();
    for (const auto* each : list)
        names.push_back(nameOf(each));
    return names;
}

template <class... A>
void eventField(engine::FieldTable& t, std::string name, const engine::Event<A...>& event) {
    t.computed(std::move(name), [&event] { return engine::Json(event.subscriberCount()); });
}

// A class-wide slot of the owner's engine, read afresh each time (it empties when its holder is
// destroyed).
template <class T>
void instanceField(engine::FieldTable& t, const engine::Instance<T>& /*slot*/,
                   const engine::Component& owner) {
    t.computed("instance",
               [&owner] { return engine::componentRefJson(engine::Instance<T>::in(owner.engine())); });
}
