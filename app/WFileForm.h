#pragma once
// WFile: a plain dialog for picking one row of a list; the language chooser is its only user.

#include <QDialog>
#include <QStringList>

class QListWidget;
class QPushButton;

namespace zv {

class MessageTable;

class TWFile : public QDialog {
    Q_OBJECT
public:
    // The buttons take their captions from `messages` each time the dialog is shown.
    TWFile(QWidget* parent, const MessageTable& messages);

    // Set by the caller before the dialog is shown (the caller's protocol); ChoiceIndex holds the chosen
    // row afterwards, -1 for none. Choices is not owned and is read only while the dialog is shown.
    int ChoiceIndex = -1;
    QString TitleText;
    const QStringList* Choices = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void CreateControls();
    void FormActivate();
    void BtnOkClick();

    const MessageTable& messages_;
    QListWidget* Zoznam;
    QPushButton* BtnZrus;
    QPushButton* BtnOk;
};

}  // namespace zv
