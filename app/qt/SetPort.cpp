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

namespace {

QString Text(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

}  // namespace

void QtSetPortDlg::CreateControls() {
    const FormFrame& frame = SetPortFormFrame();
    setObjectName(Text(frame.name));
    setWindowTitle(Text(frame.caption));
    setFont(QtFont(frame.font));
    MakeFixedWindow(*this, frame.clientWidth, frame.clientHeight);

    QWidget* previousTabStop = nullptr;
    for (const FormControl& control : SetPortFormControls()) {
        QWidget* widget = nullptr;
        switch (control.kind) {
            case ControlKind::Frame: {
                auto* bevel = new QFrame(this);
                bevel->setFrameStyle(QFrame::Box | QFrame::Sunken);
                widget = bevel;
                break;
            }
            case ControlKind::List: {
                auto* list = new QListWidget(this);
                MakeChooserList(*list, QtFont(control.font != nullptr ? *control.font : frame.font));
                widget = list;
                break;
            }
            case ControlKind::OkButton:
                widget = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton),
                                         Text(control.caption), this);
                break;
            case ControlKind::CancelButton:
                widget = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton),
                                         Text(control.caption), this);
                break;
            default:
                widget = new QPushButton(Text(control.caption), this);
                break;
        }
        widget->setObjectName(Text(control.name));
        widget->setGeometry(control.place.left, control.place.top, control.place.width, control.place.height);
        if (control.tabOrder > 0) {
            if (previousTabStop != nullptr) setTabOrder(previousTabStop, widget);
            previousTabStop = widget;
        }
    }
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
