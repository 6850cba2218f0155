#pragma once
// What the forms share of their looks: the fonts, the form table's named colours (clBlue, clAqua, ...),
// fixed-size borders, list rows of a fixed height, a label that can be clicked, and the one place where a
// row of a form's table becomes a widget.

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QStyledItemDelegate>
#include <span>
#include <string_view>

#include "app/FormTable.h"

class QListWidget;
class QPushButton;
class QWidget;

namespace zv {

inline QColor ToQColor(Rgb colour) {
    return QColor(colour.red, colour.green, colour.blue);
}

inline const QColor ClBlue = ToQColor(rgb::ClBlue);
inline const QColor ClRed = ToQColor(rgb::ClRed);
inline const QColor ClAqua = ToQColor(rgb::ClAqua);
inline QString FormText(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

inline const QColor ClBlack = ToQColor(rgb::ClBlack);

// Arial with its height in pixels; Liberation Sans stands in for it with the same metrics.
QFont ArialFont(int pixelSize, bool bold);
// "MS Sans Serif"; its TrueType successor where installed, else a sans of Arial's metrics.
QFont MsSansSerifFont(int pixelSize, bool bold);
// A form's font: Arial or MS Sans Serif as above.
QFont QtFont(const FormFont& font);

void SetTextColour(QWidget& widget, const QColor& colour);

// A window that cannot be resized, with the system menu (and its close button) as its only title-bar button.
void MakeFixedWindow(QWidget& window, int clientWidth, int clientHeight);

// List box looks of both choosers: aqua background, blue bold text, rows 16 pixels high.
void MakeChooserList(QListWidget& list, const QFont& font);

// Creates the control of a table row in `parent`, as its kind says, named after the row and at its
// rectangle; a control in a font of its own has it, a list has `formFont` (or its own).
QWidget* CreateControl(QWidget& parent, const FormControl& control, const FormFont& formFont);
// Creates a form's controls in `parent` in the table's order, Tab running through them in the table's tab
// order.
void CreateControls(QWidget& parent, std::span<const FormControl> controls, const FormFont& formFont);

// A button's glyph at the style's size where its caption leaves room for it, smaller where a longer
// caption (another language's) needs the room; the caption then still fits inside the button's bevel.
void FitGlyph(QPushButton& button);

// The selected row of a single-choice list, or -1 when none is selected.
int SelectedRow(const QListWidget& list);

// Rows of one height whatever their font asks for.
class FixedRowHeight : public QStyledItemDelegate {
public:
    FixedRowHeight(int height, QObject* parent) : QStyledItemDelegate(parent), height_(height) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int height_;
};

// A label that reports its clicks (ControlKind::ClickableLabel).
class ClickableLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool pressed_ = false;
};

}  // namespace zv
