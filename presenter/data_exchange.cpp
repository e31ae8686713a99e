/*
 * Each binding's kind selects both the view calls to make and the pointer type to take out of the
 * variant. Values move straight between the controls and the variables behind those pointers, so
 * these must stay alive while the table is in use. Only the two number kinds can end a run early,
 * and only when reading from the controls.
 */
#include "presenter/data_exchange.h"

#include "presenter/number_text.h"
#include "presenter/text.h"

namespace tessaline::presenter {

std::optional<Binding> RunExchange(View& view, std::span<const Binding> bindings,
                                   ExchangeDirection direction) {
  const bool toward = direction == ExchangeDirection::TowardControls;
  for (const Binding& b : bindings) {
    switch (b.kind) {
      case BindingKind::Text: {
        // Kind and pointer type must agree: std::get throws std::bad_variant_access on a mismatch,
        // here and in each case below.
        std::u16string& member = *std::get<std::u16string*>(b.member);
        if (toward) {
          view.SetText(b.id, member);
        } else {
          member = view.GetText(b.id);
        }
        break;
      }
      case BindingKind::CheckBox: {
        bool& member = *std::get<bool*>(b.member);
        if (toward) {
          view.SetCheck(b.id, member);
        } else {
          member = view.GetCheck(b.id);
        }
        break;
      }
      case BindingKind::Radio: {
        std::int32_t& member = *std::get<std::int32_t*>(b.member);
        if (toward) {
          // Not every value survives a round trip: a member of 1 clears the button and is read
          // back as -1.
          view.SetCheck(b.id, member == 0);
        } else {
          member = view.GetCheck(b.id) ? 0 : -1;
        }
        break;
      }
      case BindingKind::Unsigned: {
        std::uint32_t& member = *std::get<std::uint32_t*>(b.member);
        if (toward) {
          view.SetText(b.id, Decimal(member));
        } else if (const auto value = ScanUnsigned(view.GetText(b.id))) {
          member = *value;
        } else {
          // The member keeps its old value when the scan fails.
          return b;
        }
        break;
      }
      case BindingKind::Signed: {
        std::optional<std::int32_t>& member = *std::get<std::optional<std::int32_t>*>(b.member);
        if (toward) {
          view.SetText(b.id, member ? Decimal(*member) : std::u16string());
        } else if (const auto value = ScanSigned(view.GetText(b.id))) {
          member = *value;
        } else {
          return b;
        }
        break;
      }
      case BindingKind::ListIndex: {
        std::int32_t& member = *std::get<std::int32_t*>(b.member);
        if (toward) {
          view.SetSelection(b.id, member);
        } else {
          member = view.GetSelection(b.id);
        }
        break;
      }
    }
  }
  return std::nullopt;
}

}  // namespace tessaline::presenter
