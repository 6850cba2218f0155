#include "app/qt/SetPort.h"

#include <QFrame>
#include <QGuiApplication>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>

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
    setObjectName(QStringLiteral("SetPortDlg"));
    setWindowTitle(QString::fromUtf8(DefaultPortChooserTitle.data(),
                                     static_cast<qsizetype>(DefaultPortChooserTitle.size())));
    setFont(ArialFont(13, true));
    MakeFixedWindow(*this, 356, 179);

    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
    Bevel1->setGeometry(8, 8, 225, 161);

    LB = new QListWidget(this);
    LB->setObjectName(QStringLiteral("LB"));
    LB->setGeometry(24, 24, 193, 137);
    MakeChooserList(*LB, ArialFont(13, true));
    connect(LB, &QListWidget::itemDoubleClicked, this, &QtSetPortDlg::OKBtnXClick);

    OKBtn = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setGeometry(248, 8, 97, 33);
    connect(OKBtn, &QPushButton::clicked, this, &QtSetPortDlg::OKBtnXClick);

    // Esc and the window's close button give Cancel as this button does.
    BitBtn1 =
        new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), QStringLiteral("Cancel"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(248, 56, 97, 33);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::reject);

    setTabOrder(LB, OKBtn);
    setTabOrder(OKBtn, BitBtn1);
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
