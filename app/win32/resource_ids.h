#pragma once
// Resource ids shared by tessaline.rc and the code (the resource compiler reads this file too).

// The application icon: the window's big and small icon, and the icon of the About box.
#define IDI_TESSALINE 128
