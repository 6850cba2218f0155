#include "app/qt/WFileForm.h"

#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>

#include "app/qt/FormLooks.h"

namespace zv {

QtWFile::QtWFile(QWidget* parent) : QDialog(parent) {
    CreateControls();
}

bool QtWFile::Show(TWFile& dialog) {
    logic_ = &dialog;
    return exec() == QDialog::Accepted;
}

void QtWFile::CreateControls() {
    setObjectName(QStringLiteral("WFile"));
    setWindowTitle(QStringLiteral("???????"));
    setFont(MsSansSerifFont(13, true));
    // The original gives the outer size 249 x 480; its frame and title bar took 8 x 27 of that.
    MakeFixedWindow(*this, 241, 453);
    move(500, 114);

    Zoznam = new QListWidget(this);
    Zoznam->setObjectName(QStringLiteral("Zoznam"));
    Zoznam->setGeometry(16, 16, 209, 393);
    MakeChooserList(*Zoznam, MsSansSerifFont(13, true));
    connect(Zoznam, &QListWidget::itemDoubleClicked, this, &QtWFile::BtnOkClick);

    BtnZrus = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), QStringLiteral("&Cancel"),
                              this);
    BtnZrus->setObjectName(QStringLiteral("BtnZrus"));
    BtnZrus->setGeometry(16, 424, 89, 25);
    connect(BtnZrus, &QPushButton::clicked, this, &QDialog::reject);

    BtnOk = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("&Yes"), this);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    BtnOk->setGeometry(136, 424, 89, 25);
    connect(BtnOk, &QPushButton::clicked, this, &QtWFile::BtnOkClick);

    setTabOrder(Zoznam, BtnZrus);
    setTabOrder(BtnZrus, BtnOk);
}

void QtWFile::showEvent(QShowEvent* event) {
    if (!event->spontaneous() && logic_ != nullptr) FormActivate();
    QDialog::showEvent(event);
}

void QtWFile::FormActivate() {
    const TWFile::Shown shown = logic_->FormActivate();
    BtnOk->setText(QString::fromStdString(shown.okCaption));
    BtnZrus->setText(QString::fromStdString(shown.cancelCaption));
    setWindowTitle(QString::fromStdString(shown.caption));
    Zoznam->clear();
    for (const std::string& row : shown.rows)
        Zoznam->addItem(QString::fromStdString(row));
}

void QtWFile::BtnOkClick() {
    if (logic_ != nullptr) logic_->BtnOkClick(SelectedRow(*Zoznam));
    accept();
}

}  // namespace zv
