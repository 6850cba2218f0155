#pragma once
// The list chooser WFile in Qt: a caption, a list of rows, OK and Cancel. What it shows and keeps is the
// window logic's TWFile (app/WFileForm.h).

#include <QDialog>

#include "app/WFileForm.h"

class QListWidget;
class QPushButton;

namespace zv {

class QtWFile : public QDialog {
    Q_OBJECT
public:
    QtWFile(QWidget* parent, TWFile& dialog);

    // Shown modally; true when it closed with OK.
    bool Show() { return exec() == QDialog::Accepted; }
    int ChoiceIndex() const { return logic_.ChoiceIndex; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void CreateControls();
    void FormActivate();
    void BtnOkClick();

    TWFile& logic_;
    QListWidget* Zoznam;
    QPushButton* BtnZrus;
    QPushButton* BtnOk;
};

}  // namespace zv
