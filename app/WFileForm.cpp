#include "app/WFileForm.h"

#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>

#include "app/FormLooks.h"
#include "i18n/MessageTable.h"
#include "platform/CodePage.h"

namespace zv {
namespace {

QString MessageText(const MessageTable& messages, int slot) {
    return QString::fromStdString(Cp1250ToUtf8(messages.Text(slot)));
}

}  // namespace

TWFile::TWFile(QWidget* parent, const MessageTable& messages) : QDialog(parent), messages_(messages) {
    CreateControls();
}

void TWFile::CreateControls() {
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
    connect(Zoznam, &QListWidget::itemDoubleClicked, this, &TWFile::BtnOkClick);

    BtnZrus = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), QStringLiteral("&Cancel"),
                              this);
    BtnZrus->setObjectName(QStringLiteral("BtnZrus"));
    BtnZrus->setGeometry(16, 424, 89, 25);
    connect(BtnZrus, &QPushButton::clicked, this, &QDialog::reject);

    BtnOk = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("&Yes"), this);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    BtnOk->setGeometry(136, 424, 89, 25);
    connect(BtnOk, &QPushButton::clicked, this, &TWFile::BtnOkClick);

    setTabOrder(Zoznam, BtnZrus);
    setTabOrder(BtnZrus, BtnOk);
}

void TWFile::showEvent(QShowEvent* event) {
    if (!event->spontaneous()) FormActivate();
    QDialog::showEvent(event);
}

void TWFile::FormActivate() {
    BtnOk->setText(MessageText(messages_, MsgChooserOk));
    BtnZrus->setText(MessageText(messages_, MsgChooserCancel));
    setWindowTitle(TitleText);
    Zoznam->clear();
    if (Choices != nullptr) Zoznam->addItems(*Choices);
}

void TWFile::BtnOkClick() {
    ChoiceIndex = SelectedRow(*Zoznam);
    accept();
}

}  // namespace zv
