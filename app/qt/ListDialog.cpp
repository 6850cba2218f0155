/*
 * Runs a dialog made of a list, an OK and a Cancel button, with subclasses supplying the texts and
 * the choice. The constructor builds the controls from the table and finds the list and buttons by
 * the first row of each kind. On each show the program makes, a centred form is placed on the
 * primary screen and Activate fills it through ShowRows; OK or a double click passes the selected
 * row to Choose, whose answer accepts or rejects the dialog.
 */
#include "app/qt/ListDialog.h"

#include <QGuiApplication>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

#include "app/qt/FormLooks.h"

namespace zv {
namespace {

// The control of the first row of `kind` in a form's table.
template <typename Widget>
Widget* ControlOfKind(QWidget& form, std::span<const FormControl> controls, ControlKind kind) {
    // The first row of the kind wins; null comes back if there is no such row or its widget is not
    // of type Widget.
    for (const FormControl& control : controls) {
        if (control.kind == kind) return form.findChild<Widget*>(FormText(control.name));
    }
    return nullptr;
}

}  // namespace

QtListDialog::QtListDialog(QWidget* parent, const FormFrame& frame, std::span<const FormControl> controls)
    : QDialog(parent), frame_(frame) {
    setObjectName(FormText(frame.name));
    setWindowTitle(FormText(frame.caption));
    setFont(QtFont(frame.font));
    MakeFixedWindow(*this, frame.clientWidth, frame.clientHeight);
    // A centred form is placed in showEvent instead, where its full frame size is known.
    if (!frame.centred) move(frame.left, frame.top);

    CreateControls(*this, controls, frame.font);
    list_ = ControlOfKind<QListWidget>(*this, controls, ControlKind::List);
    ok_ = ControlOfKind<QPushButton>(*this, controls, ControlKind::OkButton);
    cancel_ = ControlOfKind<QPushButton>(*this, controls, ControlKind::CancelButton);
    // Every later call through these pointers needs all three controls, so a table lacking one of
    // the three kinds fails here in debug builds.
    Q_ASSERT(list_ != nullptr && ok_ != nullptr && cancel_ != nullptr);
    connect(list_, &QListWidget::itemDoubleClicked, this, &QtListDialog::OkClick);
    connect(ok_, &QPushButton::clicked, this, &QtListDialog::OkClick);
    // Esc and the window's close button give Cancel as this button does.
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

void QtListDialog::showEvent(QShowEvent* event) {
    // Only a show the program asks for repositions and refreshes the form; spontaneous show events
    // from the window system, such as a restore, leave its place and rows as they are.
    if (!event->spontaneous()) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        if (frame_.centred && screen != nullptr) {
            QRect place = frameGeometry();
            // frameGeometry includes the title bar, so the whole window is centred within the
            // screen's area that excludes task bars.
            place.moveCenter(screen->availableGeometry().center());
            move(place.topLeft());
        }
        Activate();
    }
    QDialog::showEvent(event);
}

void QtListDialog::ShowRows(const std::vector<std::string>& rows) {
    list_->clear();
    for (const std::string& row : rows)
        list_->addItem(QString::fromStdString(row));
}

void QtListDialog::OkClick() {
    // A false answer closes the form as cancelled, so the caller sees the same result as Cancel.
    if (Choose(SelectedRow(*list_))) {
        accept();
    } else {
        reject();
    }
}

}  // namespace zv
