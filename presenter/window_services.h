#pragma once
// What the main window's logic offers the components beside it (the hidden diagnostics): the
// data exchange, enabling controls and groups, and the open programmer.

#include "link/programmer.h"
#include "presenter/data_exchange.h"

namespace tessaline::presenter {

class WindowServices {
 public:
  virtual bool ExchangeData(ExchangeDirection direction,
                            ExchangeReport report = ExchangeReport::Prompt) = 0;
  virtual void EnableControl(int id, bool enable) = 0;
  virtual void EnableTerminalGroup(bool enable) = 0;
  virtual void EnableFileTransferGroup(bool enable) = 0;
  // The open programmer, or null.
  virtual link::Programmer* OpenProgrammer() const = 0;

 protected:
  ~WindowServices() = default;
};

}  // namespace tessaline::presenter
