#include "app/qt/SetPort.h"

#include <QFrame>
#include <QGuiApplication>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <string_view>

#include "app/FormTable.h"
#include "app/qt/FormLooks.h"

namespace zv {

QtSetPortDlg::QtSetPortDlg(QWidget* parent) : QDialog(parent) {
    CreateControls();
}

void QtSetPortDlg::Present(TSetPortDlg& dialog, const QString& title) {
    logic_ = &dialog;
    setWindowTitle(title);
}

bool QtSetPortDlg::Show(TSetPortDlg& dialog, const QString& title) {
    Present(dialog, title);
    return exec() == QDialog::Accepted;
}

const std::string& QtSetPortDlg::PortName() const {
    static const std::string none;
    return logic_ != nullptr ? logic_->PortName() : none;
}

void QtSetPortDlg::CreateControls() {
    const FormFrame& frame = SetPortFormFrame();
    setObjectName(FormText(frame.name));
    setWindowTitle(FormText(frame.caption));
    setFont(QtFont(frame.font));
    MakeFixedWindow(*this, frame.clientWidth, frame.clientHeight);

    CreateChooserControls(*this, SetPortFormControls(), frame.font);
    Bevel1 = findChild<QFrame*>(QStringLiteral("Bevel1"));
    LB = findChild<QListWidget*>(QStringLiteral("LB"));
    OKBtn = findChild<QPushButton*>(QStringLiteral("OKBtn"));
    BitBtn1 = findChild<QPushButton*>(QStringLiteral("BitBtn1"));
    connect(LB, &QListWidget::itemDoubleClicked, this, &QtSetPortDlg::OKBtnXClick);
    connect(OKBtn, &QPushButton::clicked, this, &QtSetPortDlg::OKBtnXClick);
    // Esc and the window's close button give Cancel as this button does.
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::reject);
}

void QtSetPortDlg::showEvent(QShowEvent* event) {
    if (!event->spontaneous()) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect place = frameGeometry();
            place.moveCenter(screen->availableGeometry().center());
            move(place.topLeft());
        }
        FormActivate();
    }
    QDialog::showEvent(event);
}

void QtSetPortDlg::FormActivate() {
    LB->clear();
    if (logic_ == nullptr) return;
    for (const std::string& port : logic_->FormActivate())
        LB->addItem(QString::fromStdString(port));
}

void QtSetPortDlg::OKBtnXClick() {
    if (logic_ != nullptr && logic_->OKBtnXClick(SelectedRow(*LB))) {
        accept();
    } else {
        reject();
    }
}

}  // namespace zv
