#pragma once
// What the port chooser and the list chooser share in Qt: a form of a list, an OK and a Cancel button made
// from its table. When it is shown it is placed (centred on the screen where its frame says so) and asks
// for its rows; OK or a double click on a row passes the selected row on, and the answer closes the form
// with OK or Cancel; Cancel, Esc and the window's close button cancel.

#include <QDialog>
#include <span>
#include <string>
#include <vector>

#include "app/FormTable.h"

class QListWidget;
class QPushButton;

namespace zv {

class QtListDialog : public QDialog {
    Q_OBJECT
public:
    QtListDialog(QWidget* parent, const FormFrame& frame, std::span<const FormControl> controls);

protected:
    void showEvent(QShowEvent* event) override;

    // The form is being shown: its texts and rows (ShowRows) from the logic.
    virtual void Activate() = 0;
    // OK or a double click with `selectedRow` (-1 for none); true closes the form with OK.
    virtual bool Choose(int selectedRow) = 0;

    // The rows in order, none selected.
    void ShowRows(const std::vector<std::string>& rows);

    // The table's list, its OK button and its Cancel button.
    QListWidget* List() const { return list_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }

private:
    void OkClick();

    const FormFrame& frame_;
    QListWidget* list_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

}  // namespace zv
