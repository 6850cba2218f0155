#include "app/qt/Info.h"

#include <QLabel>
#include <QLocale>
#include <QPushButton>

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
    Nazov->setText(QString::fromStdString(texts.Nazov));
    Autor->setText(QString::fromStdString(texts.Autor));
    Koment->setText(QString::fromStdString(texts.Koment));
    Verzia->setText(QString::fromStdString(texts.Verzia));
    Verzia->adjustSize();
    Datum->setText(MonthAndYear(texts.Datum));
    Datum->adjustSize();
}

QLabel* QtInfoF::AddLabel(const char* name, const QString& text, int left, int top) {
    auto* label = new QLabel(text, this);
    label->setObjectName(QString::fromLatin1(name));
    label->move(left, top);
    label->adjustSize();
    return label;
}

void QtInfoF::CreateControls() {
    setObjectName(QStringLiteral("InfoF"));
    setWindowTitle(QStringLiteral("Informácia o programe"));
    setFont(MsSansSerifFont(11, false));
    MakeFixedWindow(*this, 295, 280);
    move(435, 178);

    // The icon is drawn from the top left of its place and cut where the place ends, as it always was.
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(232, 8, 41, 25);
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image1->setPixmap(ProgramIconPixmap(32));

    const QFont bold13 = ArialFont(13, true);
    auto fixedLabel = [&](const char* name, const char* text, QRect place, const QFont& font) {
        QLabel* label = AddLabel(name, QString::fromUtf8(text), place.left(), place.top());
        label->setFont(font);
        label->setFixedSize(place.size());
        return label;
    };
    Nazov = fixedLabel("Nazov", "Nazov", QRect(88, 8, 137, 17), bold13);
    Autor = fixedLabel("Autor", "Autor", QRect(88, 64, 153, 17), bold13);
    Koment = fixedLabel("Koment", "Koment", QRect(24, 96, 241, 25), ArialFont(11, true));
    Koment->setWordWrap(true);
    Koment->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Verzia = AddLabel("Verzia", QStringLiteral("Verzia"), 88, 32);
    Datum = AddLabel("Datum", QStringLiteral("Dátum"), 88, 48);
    for (const AboutLine& line : AboutFixedLines())
        AddLabel(line.name, QString::fromUtf8(line.text), line.left, line.top);

    Button1 = new QPushButton(QStringLiteral("Koniec"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(64, 240, 185, 33);
    Button1->setFont(bold13);
    connect(Button1, &QPushButton::clicked, this, &QDialog::reject);
}

}  // namespace zv
