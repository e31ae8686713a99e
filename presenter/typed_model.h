#pragma once
// A chip model typed into a window's model field, read the same way in every window: the text
// must spell a model of the table as it is written there, in any case, with blanks (spaces,
// tabs) before and after it forgiven. Blanks inside, and any letter that is not ASCII (the
// full-width forms an input method gives among them), name no model: a model is never guessed
// from a text that is not its name.

#include <optional>
#include <string>
#include <string_view>

namespace tessaline::presenter {

// The index in image::ChipModelTable of the model `typed` names, or nothing.
std::optional<int> TypedModelIndex(std::u16string_view typed);

// The model's name as the windows show it; empty for an index the table does not hold.
std::u16string ModelName(int index);

}  // namespace tessaline::presenter
