#pragma once
// The data exchange between the window's members and its controls: an ordered table of bindings,
// each tying one member to one control by id. Both directions run the table in the same order.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "presenter/view.h"

namespace tessaline::presenter {

enum class ExchangeDirection : std::uint8_t { TowardControls, FromControls };

// What an exchange from the controls does when an edit holds no number: tell the operator and put
// the focus on the edit (Prompt), or just stop (Quiet, for exchanges the operator did not ask for).
enum class ExchangeReport : std::uint8_t { Prompt, Quiet };

enum class BindingKind : std::uint8_t {
  Text,       // std::u16string: the control's whole text
  CheckBox,   // bool: ticked or not
  Radio,      // std::int32_t: 0 selected, anything else not (-1 when read back)
  Unsigned,   // std::uint32_t, read as "%lu" reads one item
  Signed,     // std::optional<std::int32_t>, read as "%d"; nothing shows an empty edit
  ListIndex,  // std::int32_t: the selected item, -1 for none
};

using BindingMember = std::variant<std::u16string*, bool*, std::int32_t*, std::uint32_t*,
                                   std::optional<std::int32_t>*>;

struct Binding {
  int id;
  BindingKind kind;
  BindingMember member;
};

// Runs `bindings` in order. Toward the controls nothing fails. From the controls the exchange
// stops at the first number binding whose edit holds no number and returns it; the bindings
// before it keep their new values, those after it are not run.
std::optional<Binding> RunExchange(View& view, std::span<const Binding> bindings,
                                   ExchangeDirection direction);

}  // namespace tessaline::presenter
