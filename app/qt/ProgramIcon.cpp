/*
 * Paints the program's picture into a transparent square image of any size. Four helpers each draw
 * one layer in grid units. DrawProgramIcon scales the painter so the grid fills the image, then
 * calls the helpers in the order background, boiler, flame, arrow, so each later layer covers the
 * earlier ones. ProgramIcon collects renderings at seven sizes so that each use can take a sharp
 * one.
 */
#include "app/qt/ProgramIcon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace zv {
namespace {

// Everything is drawn on a 64 x 64 grid and scaled.
constexpr double Grid = 64.0;

void DrawBackground(QPainter& p) {
    QLinearGradient sky(0, 0, 0, Grid);
    sky.setColorAt(0, QColor(0x2F, 0x6B, 0xC2));
    sky.setColorAt(1, QColor(0x1B, 0x3A, 0x72));
    p.setPen(Qt::NoPen);
    p.setBrush(sky);
    // Leaves one grid unit free on every side of the 64-unit grid.
    p.drawRoundedRect(QRectF(1, 1, 62, 62), 12, 12);
}

void DrawBoiler(QPainter& p) {
    QLinearGradient steel(14, 0, 46, 0);
    steel.setColorAt(0, QColor(0xE8, 0xEC, 0xF0));
    steel.setColorAt(1, QColor(0xB8, 0xC2, 0xCC));
    // This pen also outlines the panel drawn next; it is turned off only for the display inside
    // it.
    p.setPen(QPen(QColor(0x20, 0x28, 0x30), 1.5));
    p.setBrush(steel);
    p.drawRoundedRect(QRectF(14, 10, 32, 46), 4, 4);
    // The control panel with its display.
    p.setBrush(QColor(0x1E, 0x5B, 0x2E));
    p.drawRoundedRect(QRectF(19, 15, 22, 9), 1.5, 1.5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x7C, 0xF0, 0x8C));
    p.drawRect(QRectF(22, 18, 10, 3));
    // The firebox.
    p.setPen(QPen(QColor(0x20, 0x28, 0x30), 1.2));
    p.setBrush(QColor(0x2A, 0x20, 0x1C));
    p.drawRoundedRect(QRectF(19, 32, 22, 19), 3, 3);
}

void DrawFlame(QPainter& p) {
    // Drawn after the firebox so that it lies on top of it; drawPath fills the path as if it were
    // closed.
    QPainterPath flame;
    flame.moveTo(30, 34);
    flame.cubicTo(37, 40, 39, 44, 36, 49);
    flame.lineTo(24, 49);
    flame.cubicTo(21, 44, 25, 41, 27, 38);
    flame.cubicTo(28, 41, 29, 42, 30, 42);
    flame.cubicTo(31, 39, 31, 37, 30, 34);
    // The centre sits near the flame's base at y 47, and the radius of 14 reaches just past its
    // tip at y 34, so the colours run from the base up the flame.
    QRadialGradient fire(30, 47, 14);
    fire.setColorAt(0, QColor(0xFF, 0xE8, 0x60));
    fire.setColorAt(0.55, QColor(0xFF, 0x9A, 0x20));
    fire.setColorAt(1, QColor(0xE0, 0x30, 0x10));
    p.setPen(Qt::NoPen);
    p.setBrush(fire);
    p.drawPath(flame);
}

// The upload: an arrow coming down into the boiler's panel.
void DrawArrow(QPainter& p) {
    QPainterPath arrow;
    arrow.moveTo(49, 6);
    arrow.lineTo(57, 6);
    arrow.lineTo(57, 17);
    arrow.lineTo(62, 17);
    arrow.lineTo(53, 28);
    arrow.lineTo(44, 17);
    arrow.lineTo(49, 17);
    arrow.closeSubpath();
    p.setPen(QPen(QColor(0x10, 0x40, 0x10), 1.2));
    p.setBrush(QColor(0x3C, 0xC8, 0x4C));
    p.drawPath(arrow);
}

}  // namespace

QImage DrawProgramIcon(int size) {
    // Filled transparent first, so the corners outside the rounded background stay see-through.
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Maps the 64-unit grid onto the image: at size 32 the factor is 0.5, so the background's
    // 62-unit square becomes 31 pixels.
    p.scale(size / Grid, size / Grid);
    DrawBackground(p);
    DrawBoiler(p);
    DrawFlame(p);
    DrawArrow(p);
    return image;
}

QPixmap ProgramIconPixmap(int size) {
    return QPixmap::fromImage(DrawProgramIcon(size));
}

QIcon ProgramIcon() {
    QIcon icon;
    // Each size is painted afresh rather than scaled from one image; QIcon picks the pixmap
    // closest to the size it is asked for.
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(ProgramIconPixmap(size));
    return icon;
}

}  // namespace zv
