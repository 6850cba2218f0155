// The forms at the display's scaling (QT_SCALE_FACTOR; ctest runs these at 1, 1.5 and 2): every control
// inside its form, its text fitting it as its own font measures it, and each form drawn in the screen's
// own pixels, the icon among them, rather than stretched from 100 %.

#include <gtest/gtest.h>

#include <QAction>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <functional>

#include "tests/GuiSupport.h"

namespace zv::test {
namespace {

// The scaling the run was started with; 1 without QT_SCALE_FACTOR.
qreal AskedScale() {
    bool ok = false;
    const qreal scale = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&ok);
    return ok ? scale : 1.0;
}

// What a button or a label shows of its caption: "&" underlines the next letter, "&&" is "&".
QString Shown(const QString& caption) {
    QString shown;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == QLatin1Char('&') && i + 1 < caption.size()) ++i;
        shown += caption[i];
    }
    return shown;
}

QString Fault(const QWidget& control, const QString& text, QSize needed, QSize room) {
    return QStringLiteral("%1: \"%2\" needs %3 x %4, has %5 x %6")
        .arg(control.objectName(), text)
        .arg(needed.width())
        .arg(needed.height())
        .arg(room.width())
        .arg(room.height());
}

// The faults of one control's text, as its font measures it: a button's caption inside its bevel and
// beside its icon, a label's text (or, while it is empty, a line of text) inside it, a list's rows.
void CheckText(QWidget& control, QStringList& faults) {
    const QFontMetrics metrics(control.font());
    if (auto* button = qobject_cast<QPushButton*>(&control)) {
        // Inside the bevel, as the style draws it: the glyph, 4 pixels, the caption.
        QStyleOptionButton option;
        option.initFrom(button);
        if (button->autoDefault()) option.features |= QStyleOptionButton::AutoDefaultButton;
        const QRect room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        const QString text = Shown(button->text());
        int width = metrics.horizontalAdvance(text);
        if (!button->icon().isNull() && button->iconSize().width() > 0)
            width += button->iconSize().width() + 4;
        const QSize needed(width, metrics.height());
        if (needed.width() > room.width() || needed.height() > room.height())
            faults << Fault(control, text, needed, room.size());
    } else if (auto* label = qobject_cast<QLabel*>(&control)) {
        if (!label->pixmap().isNull()) return;
        const QRect room = label->contentsRect();
        const QString text = Shown(label->text());
        const QSize needed =
            label->wordWrap()
                ? metrics.boundingRect(QRect(0, 0, room.width(), 10000), Qt::TextWordWrap, text).size()
                : QSize(metrics.horizontalAdvance(text), metrics.height());
        if (needed.width() > room.width() || needed.height() > room.height())
            faults << Fault(control, text, needed, room.size());
    } else if (auto* list = qobject_cast<QListWidget*>(&control)) {
        for (int row = 0; row < list->count(); ++row) {
            QListWidgetItem& item = *list->item(row);
            const QSize needed(metrics.horizontalAdvance(item.text()), metrics.height());
            const QSize room(list->viewport()->width(), list->visualItemRect(&item).height());
            if (needed.width() > room.width() || needed.height() > room.height())
                faults << Fault(control, item.text(), needed, room);
        }
    }
}

// What is wrong with `form` (a dialog, or the main window's client area): a control outside it or a text
// its control cannot hold; one line per fault.
QStringList Faults(QWidget& form) {
    QStringList faults;
    for (QWidget* control : form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!control->isVisibleTo(&form)) continue;
        if (!form.rect().contains(control->geometry())) {
            faults << QStringLiteral("%1: at %2, %3 %4 x %5 outside %6 x %7")
                          .arg(control->objectName())
                          .arg(control->x())
                          .arg(control->y())
                          .arg(control->width())
                          .arg(control->height())
                          .arg(form.width())
                          .arg(form.height());
        }
        CheckText(*control, faults);
    }
    return faults;
}

// Drawn in the screen's pixels: a grab of the form has the scaling's number of pixels per pixel of the
// form, not one from which the screen would be stretched.
QString Drawing(QWidget& form) {
    const QPixmap picture = form.grab();
    return QStringLiteral("%1 x %2 pixels at %3")
        .arg(picture.width())
        .arg(picture.height())
        .arg(picture.devicePixelRatio());
}

QString DrawingAtScale(const QWidget& form, qreal scale) {
    return QStringLiteral("%1 x %2 pixels at %3")
        .arg(qRound(form.width() * scale))
        .arg(qRound(form.height() * scale))
        .arg(scale);
}

struct DialogCase {
    const char* name;
    QWidget* (*form)(Forms&);
    const char* action;  // the main window's menu item that opens it; nullptr: the port button
};

void Open(Forms& forms, const DialogCase& dialog) {
    if (dialog.action != nullptr) {
        Control<QAction>(*forms.ProgZVF, dialog.action)->trigger();
    } else {
        QTest::mouseClick(Control<QPushButton>(*forms.ProgZVF, "BtnCfg"), Qt::LeftButton);
    }
}

TEST(GuiScaling, RunsAtTheScalingAskedFor) {
    Workspace workspace;
    ScriptedDialogs dialogs;
    Forms forms = CreateForms(OptionsFor(workspace, (workspace / "no-such-tty").string()), dialogs);
    forms.ProgZVF->show();
    EXPECT_EQ(forms.ProgZVF->devicePixelRatioF(), AskedScale());
}

TEST(GuiScaling, FormsAreWholeAndTheirTextsFit) {
    const qreal scale = AskedScale();
    const std::vector<DialogCase> dialogCases = {
        {"SetPortDlg", [](Forms& forms) -> QWidget* { return forms.SetPortDlg; }, nullptr},
        {"WFile", [](Forms& forms) -> QWidget* { return forms.WFile; }, "Jazyk1"},
        {"InfoF", [](Forms& forms) -> QWidget* { return forms.InfoF; }, "Info1"},
    };
    // The built-in Slovak texts and each shipped language's.
    for (const std::string language : {"", "sk", "cs", "en", "de"}) {
        SCOPED_TRACE("language '" + language + "'");
        Workspace workspace;
        workspace.AddShippedLanguages();
        std::filesystem::create_directory(workspace / "Hex ZEO");
        ScriptedDialogs dialogs;
        Forms forms =
            CreateForms(OptionsFor(workspace, (workspace / "no-such-tty").string(), language), dialogs);
        QtProgZVF& window = *forms.ProgZVF;
        window.show();
        {
            SCOPED_TRACE("ProgZVF");
            EXPECT_EQ(Faults(window), QStringList());
            EXPECT_EQ(Faults(*window.centralWidget()), QStringList());
            auto* menu = Control<QMenuBar>(window, "MainMenu1");
            EXPECT_GE(menu->height(), menu->heightForWidth(menu->width())) << "the menu bar on one line";
            EXPECT_EQ(Drawing(window), DrawingAtScale(window, scale));
        }
        for (const DialogCase& c : dialogCases) {
            SCOPED_TRACE(c.name);
            QWidget& form = *c.form(forms);
            bool shown = false;
            WhenModalShown(form, [&] {
                shown = true;
                EXPECT_EQ(Faults(form), QStringList());
                EXPECT_EQ(Drawing(form), DrawingAtScale(form, scale));
                QTest::keyClick(&form, Qt::Key_Escape);
            });
            Open(forms, c);
            EXPECT_TRUE(shown);
        }
    }
}

// The about box's icon is drawn for the screen's pixels, not stretched from its 32 x 32 at 100 %.
TEST(GuiScaling, AboutBoxDrawsItsIconForTheScreensPixels) {
    const qreal scale = AskedScale();
    Workspace workspace;
    ScriptedDialogs dialogs;
    Forms forms = CreateForms(OptionsFor(workspace, (workspace / "no-such-tty").string()), dialogs);
    QtInfoF& about = *forms.InfoF;
    bool shown = false;
    WhenModalShown(about, [&] {
        shown = true;
        const QPixmap icon = Control<QLabel>(about, "Image1")->pixmap();
        EXPECT_EQ(QStringLiteral("%1 x %2 pixels at %3")
                      .arg(icon.width())
                      .arg(icon.height())
                      .arg(icon.devicePixelRatio()),
                  QStringLiteral("%1 x %1 pixels at %2").arg(qRound(32 * scale)).arg(scale));
        QTest::keyClick(&about, Qt::Key_Escape);
    });
    Control<QAction>(*forms.ProgZVF, "Info1")->trigger();
    EXPECT_TRUE(shown);
}

}  // namespace
}  // namespace zv::test
