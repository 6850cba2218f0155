#pragma once
// The list chooser WFile in Qt: a caption, a list of rows, OK and Cancel. What it shows and keeps is the
// window logic's TWFile (app/WFileForm.h), given each time it is shown.

#include <QDialog>

#include "app/WFileForm.h"

class QListWidget;
class QPushButton;

namespace zv {

class QtWFile : public QDialog {
    Q_OBJECT
public:
    explicit QtWFile(QWidget* parent);

    // Shown modally; true when it closed with OK.
    bool Show(TWFile& dialog);
    // The row chosen at the last showing, -1 for none.
    int ChoiceIndex() const { return logic_ != nullptr ? logic_->ChoiceIndex : -1; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void CreateControls();
    void FormActivate();
    void BtnOkClick();

    TWFile* logic_ = nullptr;
    QListWidget* Zoznam;
    QPushButton* BtnZrus;
    QPushButton* BtnOk;
};

}  // namespace zv
