#include "app/qt/Info.h"

#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <string_view>

#include "app/FormTable.h"
#include "app/qt/FormLooks.h"
#include "app/qt/ProgramIcon.h"

namespace zv {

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

void QtInfoF::Present(const TInfoF& texts) {
    DrawIcon();
    Nazov->setText(QString::fromStdString(texts.Nazov));
    Autor->setText(QString::fromStdString(texts.Autor));
    Koment->setText(QString::fromStdString(texts.Koment));
    Verzia->setText(QString::fromStdString(texts.Verzia));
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

    for (const FormControl& control : AboutFormControls()) {
        const QRect place(control.place.left, control.place.top, control.place.width, control.place.height);
        QWidget* widget = nullptr;
        if (control.kind == ControlKind::Button) {
            auto* button = new QPushButton(FormText(control.caption), this);
            button->setGeometry(place);
            if (control.font != nullptr) button->setFont(QtFont(*control.font));
            widget = button;
        } else if (control.kind == ControlKind::Icon) {
            // The icon is drawn from the top left of its place and cut where the place ends.
            auto* label = new QLabel(this);
            label->setGeometry(place);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            widget = label;
        } else {
            auto* label = new QLabel(FormText(control.caption), this);
            if (control.font != nullptr) label->setFont(QtFont(*control.font));
            label->move(place.topLeft());
            if (control.kind == ControlKind::FittedLine) {
                label->adjustSize();
            } else {
                label->setFixedSize(place.size());
            }
            if (control.kind == ControlKind::WrappedText) {
                label->setWordWrap(true);
                label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
            }
            widget = label;
        }
        widget->setObjectName(FormText(control.name));
    }
    Image1 = findChild<QLabel*>(QStringLiteral("Image1"));
    Nazov = findChild<QLabel*>(QStringLiteral("Nazov"));
    Autor = findChild<QLabel*>(QStringLiteral("Autor"));
    Koment = findChild<QLabel*>(QStringLiteral("Koment"));
    Verzia = findChild<QLabel*>(QStringLiteral("Verzia"));
    Datum = findChild<QLabel*>(QStringLiteral("Datum"));
    Button1 = findChild<QPushButton*>(QStringLiteral("Button1"));
    connect(Button1, &QPushButton::clicked, this, &QDialog::reject);
    DrawIcon();
}

// The icon is 32 x 32 pixels at 100 %; at a higher scaling of the screen the box is shown on it is drawn
// for that screen's pixels, so that it stays as sharp as the text beside it.
void QtInfoF::DrawIcon() {
    const qreal ratio = devicePixelRatioF();
    QPixmap icon = ProgramIconPixmap(qRound(32 * ratio));
    icon.setDevicePixelRatio(ratio);
    Image1->setPixmap(icon);
}

}  // namespace zv
