/*
 * Shows the about box: its controls come from the about form's table and are found by name after
 * they are created. Present fills the labels from a TInfoF and redraws the icon, and Show does the
 * same before running the box modally until its button closes it. The icon is drawn at the pixel
 * density of the screen the box is on.
 */
#include "app/qt/Info.h"

#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <string_view>

#include "app/FormTable.h"
#include "app/qt/FormLooks.h"
#include "app/qt/ProgramIcon.h"

namespace zv {

// The month number indexes the system locale's long standalone month names, followed by a space
// and the year; with no date the text is empty.
QString MonthAndYear(const std::optional<FileDate>& date) {
    if (!date) return QString();
    return QLocale::system().standaloneMonthName(date->month, QLocale::LongFormat) + QLatin1Char(' ') +
           QString::number(date->year);
}

QtInfoF::QtInfoF(QWidget* parent) : QDialog(parent) {
    CreateControls();
}

void QtInfoF::Show(const TInfoF& texts) {
    Present(texts);
    exec();
}

// The icon is drawn again each time, since the box may now stand on a screen of another scaling
// than when it was created.
void QtInfoF::Present(const TInfoF& texts) {
    DrawIcon();
    Nazov->setText(QString::fromStdString(texts.Nazov));
    Autor->setText(QString::fromStdString(texts.Autor));
    Koment->setText(QString::fromStdString(texts.Koment));
    Verzia->setText(QString::fromStdString(texts.Verzia));
    // adjustSize sizes the label to the new text from its top left; without it, the label keeps
    // the size it had for the previous text.
    Verzia->adjustSize();
    Datum->setText(MonthAndYear(texts.Datum));
    Datum->adjustSize();
}

void QtInfoF::CreateControls() {
    const FormFrame& frame = AboutFormFrame();
    setObjectName(FormText(frame.name));
    setWindowTitle(FormText(frame.caption));
    setFont(QtFont(frame.font));
    MakeFixedWindow(*this, frame.clientWidth, frame.clientHeight);
    move(frame.left, frame.top);

    zv::CreateControls(*this, AboutFormControls(), frame.font);
    // Each lookup returns null if the table has no control of that name and type.
    Image1 = findChild<QLabel*>(QStringLiteral("Image1"));
    Nazov = findChild<QLabel*>(QStringLiteral("Nazov"));
    Autor = findChild<QLabel*>(QStringLiteral("Autor"));
    Koment = findChild<QLabel*>(QStringLiteral("Koment"));
    Verzia = findChild<QLabel*>(QStringLiteral("Verzia"));
    Datum = findChild<QLabel*>(QStringLiteral("Datum"));
    Button1 = findChild<QPushButton*>(QStringLiteral("Button1"));
    // The box's only button closes it as rejected, which ends exec in Show.
    connect(Button1, &QPushButton::clicked, this, &QDialog::reject);
    DrawIcon();
}

// The icon is 32 x 32 pixels at 100 %; at a higher scaling of the screen the box is shown on it is drawn
// for that screen's pixels, so that it stays as sharp as the text beside it.
void QtInfoF::DrawIcon() {
    const qreal ratio = devicePixelRatioF();
    // At a ratio of 1.5 the pixmap is qRound(48) = 48 pixels; giving it that ratio makes it take
    // 32 logical pixels again, drawn at the screen's full density.
    QPixmap icon = ProgramIconPixmap(qRound(32 * ratio));
    icon.setDevicePixelRatio(ratio);
    Image1->setPixmap(icon);
}

}  // namespace zv
