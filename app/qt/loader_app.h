#pragma once
// The Qt window program: the window shell (shell/loader_app.h) with Qt's windows and its UI
// loop, and QSettings for what the station's window keeps.

namespace tessaline::app {

// The whole program: help and the version without a display, then the windows; returns the
// process exit code.
int RunWindowProgram(int argc, char** argv);

}  // namespace tessaline::app
