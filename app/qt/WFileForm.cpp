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
    const FormFrame& frame = WFileFormFrame();
    setObjectName(FormText(frame.name));
    setWindowTitle(FormText(frame.caption));
    setFont(QtFont(frame.font));
    // The form's outer size is 249 x 480, of which its frame and title bar take 8 x 27.
    MakeFixedWindow(*this, frame.clientWidth, frame.clientHeight);
    move(frame.left, frame.top);

    CreateChooserControls(*this, WFileFormControls(), frame.font);
    Zoznam = findChild<QListWidget*>(QStringLiteral("Zoznam"));
    BtnZrus = findChild<QPushButton*>(QStringLiteral("BtnZrus"));
    BtnOk = findChild<QPushButton*>(QStringLiteral("BtnOk"));
    connect(Zoznam, &QListWidget::itemDoubleClicked, this, &QtWFile::BtnOkClick);
    connect(BtnZrus, &QPushButton::clicked, this, &QDialog::reject);
    connect(BtnOk, &QPushButton::clicked, this, &QtWFile::BtnOkClick);
}

void QtWFile::showEvent(QShowEvent* event) {
    if (!event->spontaneous() && logic_ != nullptr) FormActivate();
    QDialog::showEvent(event);
}

void QtWFile::FormActivate() {
    const TWFile::Shown shown = logic_->FormActivate();
    BtnOk->setText(QString::fromStdString(shown.okCaption));
    BtnZrus->setText(QString::fromStdString(shown.cancelCaption));
    FitGlyph(*BtnOk);
    FitGlyph(*BtnZrus);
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
