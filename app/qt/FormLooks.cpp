#include "app/qt/FormLooks.h"

#include <QListWidget>
#include <QMouseEvent>
#include <QPalette>

namespace zv {
namespace {

QFont SansFont(const QStringList& families, int pixelSize, bool bold) {
    QFont font;
    font.setFamilies(families);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

}  // namespace

QFont ArialFont(int pixelSize, bool bold) {
    return SansFont({QStringLiteral("Liberation Sans"), QStringLiteral("Arial")}, pixelSize, bold);
}

QFont MsSansSerifFont(int pixelSize, bool bold) {
    return SansFont(
        {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Liberation Sans"), QStringLiteral("Arial")},
        pixelSize, bold);
}

QFont QtFont(const FormFont& font) {
    return font.face == "Arial" ? ArialFont(font.pixels, font.bold) : MsSansSerifFont(font.pixels, font.bold);
}

void SetTextColour(QWidget& widget, const QColor& colour) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget.setPalette(palette);
}

void MakeFixedWindow(QWidget& window, int clientWidth, int clientHeight) {
    window.setWindowFlags(window.windowType() | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint);
    window.setFixedSize(clientWidth, clientHeight);
}

void MakeChooserList(QListWidget& list, const QFont& font) {
    list.setFont(font);
    QPalette palette = list.palette();
    palette.setColor(QPalette::Base, ClAqua);
    palette.setColor(QPalette::Text, ClBlue);
    list.setPalette(palette);
    list.setSelectionMode(QAbstractItemView::SingleSelection);
    list.setUniformItemSizes(true);
    list.setItemDelegate(new FixedRowHeight(16, &list));
}

int SelectedRow(const QListWidget& list) {
    const auto selected = list.selectedItems();
    return selected.isEmpty() ? -1 : list.row(selected.front());
}

QSize FixedRowHeight::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), height_);
}

void ClickableLabel::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void ClickableLabel::mouseReleaseEvent(QMouseEvent* event) {
    const bool click =
        pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    QLabel::mouseReleaseEvent(event);
    if (click) emit clicked();
}

}  // namespace zv
