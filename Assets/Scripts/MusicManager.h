#pragma once
// MusicManager: a persistent singleton that plays its playlist endlessly, in list order.
#include <vector>

#include "engine/Audio.h"
#include "engine/Component.h"
#include "engine/Singleton.h"

class MusicManager : public engine::Component {
    CORRE_COMPONENT(MusicManager)
  public:
    static const engine::Instance<MusicManager> instance;
    std::vector<const engine::AudioClip*> musicList;

    void onCreate() override;
    void onFrame() override;
    void describe(engine::FieldTable& t) override;

  private:
    engine::Ref<engine::AudioSource> musicSource;
};
