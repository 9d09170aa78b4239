#pragma once
// MusicManager: a persistent singleton that plays its playlist endlessly, in list order.
#include <vector>

#include "engine/Audio.h"
#include "engine/Component.h"

class MusicManager : public engine::Component {
    CORRE_COMPONENT(MusicManager)
  public:
    static thread_local engine::Ref<MusicManager> instance;
    std::vector<const engine::AudioClip*> musicList;

    void onCreate() override;
    void onFrame() override;
    void describe(engine::FieldTable& t) override;

  private:
    engine::Ref<engine::AudioSource> musicSource;
};
