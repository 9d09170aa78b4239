#pragma once
// Obstacle: marks the root object of an obstacle template with its kind.
#include "engine/Component.h"

enum class ObstacleType : std::int32_t { Ground = 0, Air = 1, Reward = 2 };

class Obstacle : public engine::Component {
    CORRE_COMPONENT(Obstacle)
  public:
    explicit Obstacle(ObstacleType type = ObstacleType::Ground) : obstacleType(type) {}
    ObstacleType obstacleType;
    void describe(engine::FieldTable& t) override { t.field("obstacleType", obstacleType); }
};
