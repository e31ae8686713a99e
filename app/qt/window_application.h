#pragma once
// Making the window's application. Qt ends the process with an abort when its window platform
// cannot start (no display, or one that cannot be reached); the window says why in one line on
// stderr and ends with exit code 2 instead.

#include <QApplication>
#include <memory>

namespace tessaline::app {

inline constexpr int kExitNoDisplay = 2;

// The QApplication over `argc` and `argv` (which outlive it). Qt's own messages while it starts
// are held back, and passed on once it has started; when it cannot start, the process ends with
// one line on stderr and kExitNoDisplay.
std::unique_ptr<QApplication> MakeWindowApplication(int& argc, char** argv);

}  // namespace tessaline::app
