#pragma once
// Identifiers of the Win32 face's resources: the icon, the menu, the four dialog templates and their
// controls. Shared by progzv.rc and the C++ code.

#define IDI_PROGZV 1

#define IDR_MAINMENU 100
#define IDM_NATIAHNI1 101
#define IDM_PRELOZ1 102
#define IDM_JAZYK1 103
#define IDM_INFO1 104

// The main window's template holds no controls: they are created from its table (app/FormTable.h).
#define IDD_PROGZVF 200

// The port chooser's template holds no controls either.
#define IDD_SETPORTDLG 300

// Neither does the list chooser's.
#define IDD_WFILE 400

// The about box's template holds no controls either.
#define IDD_INFOF 500
