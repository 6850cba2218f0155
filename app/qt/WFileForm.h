#pragma once
// The list chooser WFile in Qt: a caption, a list of rows, OK and Cancel. What it shows and keeps is the
// window logic's TWFile (app/WFileForm.h), given each time it is shown.

#include "app/WFileForm.h"
#include "app/qt/ListDialog.h"

namespace zv {

class QtWFile : public QtListDialog {
    Q_OBJECT
public:
    explicit QtWFile(QWidget* parent);

    // Shown modally; true when it closed with OK.
    bool Show(TWFile& dialog);
    // The row chosen at the last showing, -1 for none.
    int ChoiceIndex() const { return logic_ != nullptr ? logic_->ChoiceIndex : -1; }

private:
    // FormActivate: the buttons' captions from the current language, the caller's title and rows.
    void Activate() override;
    // BtnOkClick: OK, or a double click on a row; the form closes with OK, whichever row is chosen.
    bool Choose(int selectedRow) override;

    TWFile* logic_ = nullptr;
};

}  // namespace zv
