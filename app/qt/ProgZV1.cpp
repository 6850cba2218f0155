#include "app/qt/ProgZV1.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>

#include "app/qt/Dialogs.h"
#include "app/qt/FormLooks.h"
#include "app/qt/Info.h"
#include "app/qt/SetPort.h"
#include "app/qt/WFileForm.h"

namespace zv {
namespace {

QColor Colour(TextColour colour) {
    return ToQColor(ColourOf(colour));
}

}  // namespace

QtProgZVF::QtProgZVF(const StartOptions& options, SystemDialogs* dialogs, WindowSetting setting,
                     QWidget* parent)
    : QMainWindow(parent),
      ownDialogs_(dialogs == nullptr ? std::make_unique<QtDialogs>(this) : nullptr),
      dialogs_(dialogs != nullptr ? dialogs : ownDialogs_.get()) {
    CreateControls();
    // The dialogs in the order they always were created, after the main window.
    setPortDlg_ = new QtSetPortDlg(this);
    infoF_ = new QtInfoF(this);
    wFile_ = new QtWFile(this);
    ProgZVF.emplace(options, static_cast<ProgZVFace&>(*this), std::move(setting));
}

// The logic goes first: it waits for an upload still running, whose reports come here.
QtProgZVF::~QtProgZVF() {
    ProgZVF.reset();
}

void QtProgZVF::CreateControls() {
    const FormFrame& frame = MainFormFrame();
    setObjectName(FormText(frame.name));
    setWindowTitle(FormText(frame.caption));
    setFont(QtFont(frame.font));

    auto* client = new QWidget(this);
    client->setFixedSize(frame.clientWidth, frame.clientHeight);
    setCentralWidget(client);

    QWidget* previousTabStop = nullptr;
    for (const FormControl& control : MainFormControls()) {
        QWidget* widget = nullptr;
        if (control.kind == ControlKind::Button) {
            widget = new QPushButton(FormText(control.caption), client);
        } else {
            QLabel* label =
                control.kind == ControlKind::ClickableLabel ? new ClickableLabel(client) : new QLabel(client);
            label->setText(FormText(control.caption));
            label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
            SetTextColour(*label, Colour(control.colour));
            widget = label;
        }
        widget->setObjectName(FormText(control.name));
        widget->setGeometry(control.place.left, control.place.top, control.place.width, control.place.height);
        if (control.tabOrder > 0) {
            if (previousTabStop != nullptr) setTabOrder(previousTabStop, widget);
            previousTabStop = widget;
        }
    }
    BtnCfg = client->findChild<QPushButton*>(QStringLiteral("BtnCfg"));
    BtnVysli = client->findChild<QPushButton*>(QStringLiteral("BtnVysli"));
    Button2 = client->findChild<QPushButton*>(QStringLiteral("Button2"));
    TxtMeno = client->findChild<ClickableLabel*>(QStringLiteral("TxtMeno"));
    TxtStav = client->findChild<QLabel*>(QStringLiteral("TxtStav"));
    TxtL = client->findChild<QLabel*>(QStringLiteral("TxtL"));
    connect(BtnCfg, &QPushButton::clicked, this, [this] { ProgZVF->BtnCfgClick(); });
    connect(BtnVysli, &QPushButton::clicked, this, [this] { ProgZVF->BtnVysliClick(); });
    connect(Button2, &QPushButton::clicked, this, [this] { ProgZVF->Button2Click(); });
    connect(TxtMeno, &ClickableLabel::clicked, this, [this] { ProgZVF->BtnCfgClick(); });
    // Button2 is the window's cancel button.
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(esc, &QShortcut::activated, Button2, &QPushButton::click);

    CreateMenu();

    MakeFixedWindow(*this, frame.clientWidth, frame.clientHeight + MainMenu1->sizeHint().height());
    move(frame.left, frame.top);
}

void QtProgZVF::CreateMenu() {
    MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    // Menus keep the system's menu font, as they always did, not the window's bold one.
    QFont menuFont = QApplication::font("QMenuBar");
    menuFont.setResolveMask(QFont::AllPropertiesResolved);
    MainMenu1->setFont(menuFont);

    Sbor1 = MainMenu1->addMenu(QStringLiteral("&Súbor"));
    Sbor1->setObjectName(QStringLiteral("Sbor1"));
    Sbor1->menuAction()->setObjectName(QStringLiteral("Sbor1"));
    Sbor1->setFont(menuFont);
    Natiahni1 = Sbor1->addAction(QStringLiteral("Natiahni"));
    Natiahni1->setObjectName(QStringLiteral("Natiahni1"));
    Preloz1 = Sbor1->addAction(QStringLiteral("Prelož"));
    Preloz1->setObjectName(QStringLiteral("Preloz1"));
    Jazyk1 = MainMenu1->addAction(QStringLiteral("Jazyk"));
    Jazyk1->setObjectName(QStringLiteral("Jazyk1"));
    Info1 = MainMenu1->addAction(QStringLiteral("Info"));
    Info1->setObjectName(QStringLiteral("Info1"));

    connect(Natiahni1, &QAction::triggered, this, [this] { ProgZVF->Sbor1Click(); });
    connect(Preloz1, &QAction::triggered, this, [this] { ProgZVF->Preloz1Click(); });
    connect(Jazyk1, &QAction::triggered, this, [this] { ProgZVF->Jazyk1Click(); });
    connect(Info1, &QAction::triggered, this, [this] { ProgZVF->Info1Click(); });
}

QAction* QtProgZVF::MenuItem(FormItem item) {
    switch (item) {
        case FormItem::Sbor1:
            return Sbor1->menuAction();
        case FormItem::Natiahni1:
            return Natiahni1;
        case FormItem::Preloz1:
            return Preloz1;
        case FormItem::Jazyk1:
            return Jazyk1;
        case FormItem::Info1:
            return Info1;
        default:
            return nullptr;
    }
}

void QtProgZVF::SetCaption(FormItem item, std::string_view text) {
    const QString caption = FormText(text);
    switch (item) {
        case FormItem::ProgZVF:
            setWindowTitle(caption);
            return;
        case FormItem::BtnCfg:
            BtnCfg->setText(caption);
            return;
        case FormItem::BtnVysli:
            BtnVysli->setText(caption);
            return;
        case FormItem::Button2:
            Button2->setText(caption);
            return;
        default:
            if (QAction* action = MenuItem(item)) action->setText(caption);
    }
}

void QtProgZVF::SetEnabled(FormItem item, bool enabled) {
    switch (item) {
        case FormItem::BtnCfg:
            BtnCfg->setEnabled(enabled);
            return;
        case FormItem::BtnVysli:
            BtnVysli->setEnabled(enabled);
            return;
        case FormItem::Button2:
            Button2->setEnabled(enabled);
            return;
        default:
            if (QAction* action = MenuItem(item)) action->setEnabled(enabled);
    }
}

void QtProgZVF::SetLabel(FormLabel label, std::string_view text, TextColour colour) {
    QLabel* target = label == FormLabel::TxtMeno ? TxtMeno : label == FormLabel::TxtStav ? TxtStav : TxtL;
    SetTextColour(*target, Colour(colour));
    target->setText(FormText(text));
}

void QtProgZVF::RemoveBuildCommand() {
    Sbor1->removeAction(Preloz1);
    delete Preloz1;
    Preloz1 = nullptr;
}

bool QtProgZVF::ShowPortChooser(TSetPortDlg& dialog, std::string_view title) {
    return setPortDlg_->Show(dialog, FormText(title));
}

bool QtProgZVF::ShowListChooser(TWFile& dialog) {
    return wFile_->Show(dialog);
}

void QtProgZVF::ShowAbout(const TInfoF& texts) {
    infoF_->Show(texts);
}

void QtProgZVF::CloseWindow() {
    close();
}

// Queued on this window's thread; Qt drops what is still queued when the window goes away.
void QtProgZVF::Post(std::function<void()> task) {
    QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

}  // namespace zv
