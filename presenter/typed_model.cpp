#include "presenter/typed_model.h"

#include "image/chip_model_table.h"
#include "presenter/text.h"

namespace tessaline::presenter {

std::optional<int> TypedModelIndex(std::u16string_view typed) {
  const std::u16string text = Trimmed(typed);
  std::string name;
  for (const char16_t c : text) {
    // The model names are ASCII and hold no blank.
    if (c > 0x7F || c == u' ' || c == u'\t') return std::nullopt;
    name += static_cast<char>(c);
  }
  return image::ChipModelTable::IndexOf(name);
}

std::u16string ModelName(int index) {
  const auto model = image::ChipModelTable::At(index);
  return model ? FromUtf8(model->modelName) : std::u16string();
}

}  // namespace tessaline::presenter
