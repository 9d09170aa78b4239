/*
 * Shows the picture and caption of the box's next power-up, after hiding all four pairs so that an
 * earlier choice does not remain.
 */
#include "AdBoxConfirm.h"

#include "SavedState.h"
#include "Showing.h"

void AdBoxConfirm::onEnable() {
    const engine::Ref<engine::SceneObject>* pairs[4][2] = {
        {&image1, &text1}, {&image2, &text2}, {&image3, &text3}, {&image4, &text4}};
    for (auto& pair : pairs) {
        show(*pair[0], false);
        show(*pair[1], false);
    }
    const int index = saved::get(store(), saved::NextReward);
    // An index outside 0 to 3 leaves every pair hidden; index 2 shows image3 and text3.
    if (index < 0 || index > 3) return;
    show(*pairs[index][0], true);
    show(*pairs[index][1], true);
}

void AdBoxConfirm::describe(engine::FieldTable& t) {
    t.readOnly("image1", image1);
    t.readOnly("text1", text1);
    t.readOnly("image2", image2);
    t.readOnly("text2", text2);
    t.readOnly("image3", image3);
    t.readOnly("text3", text3);
    t.readOnly("image4", image4);
    t.readOnly("text4", text4);
}
