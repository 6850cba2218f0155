#pragma once
// The program's icon: a boiler with its flame and an arrow for the upload, drawn at any size so that the
// window, the about box and the installed desktop entry show the same picture.

#include <QIcon>
#include <QImage>
#include <QPixmap>

namespace zv {

QImage DrawProgramIcon(int size);
QPixmap ProgramIconPixmap(int size);
QIcon ProgramIcon();

}  // namespace zv
