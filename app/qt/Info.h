#pragma once
// The about box InfoF in Qt. Its texts are the window logic's TInfoF (app/Info.h), read once at start-up
// and given each time it is shown; its controls come from its form table (app/FormTable.h).

#include <QDialog>
#include <QString>
#include <optional>

#include "app/Info.h"

class QLabel;
class QPushButton;

namespace zv {

class QtInfoF : public QDialog {
    Q_OBJECT
public:
    explicit QtInfoF(QWidget* parent);

    // Takes the texts the next showing shows.
    void Present(const TInfoF& texts);
    // Shown modally with `texts`.
    void Show(const TInfoF& texts);

private:
    void CreateControls();
    void DrawIcon();

    QLabel* Image1;
    QLabel* Nazov;
    QLabel* Autor;
    QLabel* Koment;
    QLabel* Verzia;
    QLabel* Datum;
    QPushButton* Button1;
};

// The month (as the system's language names it) and year of a date: "mmmm yyyy"; empty without one.
QString MonthAndYear(const std::optional<FileDate>& date);

}  // namespace zv
