// Every group of pictures the generator draws; each function adds its pictures to the output.
#pragma once

#include <vector>

#include "Output.h"

namespace artgen {

// A gold coin seen turned by `turn` (0..1 is a full spin), shared by the coin strip and the coin indicator.
void coinArt(Canvas& c, Vec2 centre, float radius, float turn, float line);

enum class BabyFace { Happy, Focus, Hurt, Dizzy };
// The baby companion's head (with its cap) centred on h, 24 px across before any scaling.
void babyHeadArt(Canvas& c, Vec2 h, BabyFace face, float line);
// A heraldic shield centred on `centre`, about 2*size wide, with a light rim.
void shieldGlyph(Canvas& c, Vec2 centre, float size, Color fill, Color rim, float line);

// The first character running, in figure space: the origin between its feet, about 90 px tall.
void runnerArt(Canvas& c, float phase);

void drawCharacters(Output& out);
// The program's icon, a square picture per size, named corre_<size>.
void drawIcons(Output& out, const std::vector<int>& sizes);
void drawClown(Output& out);
void drawObstacles(Output& out);
void drawBalloons(Output& out);
void drawBackdrops(Output& out);
void drawIndicators(Output& out);
void drawBaby(Output& out);
void drawInterface(Output& out);
void drawMenu(Output& out);

}  // namespace artgen
