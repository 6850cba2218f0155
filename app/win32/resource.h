#pragma once
// Identifiers of the Win32 face's resources: the icon and the four dialog templates. Shared by progzv.rc
// and the C++ code.

#define IDI_PROGZV 1

// The main window's template holds no controls and no menu: they are created from its table
// (app/FormTable.h).
#define IDD_PROGZVF 200

// The port chooser's template holds no controls either.
#define IDD_SETPORTDLG 300

// Neither does the list chooser's.
#define IDD_WFILE 400

// The about box's template holds no controls either.
#define IDD_INFOF 500
