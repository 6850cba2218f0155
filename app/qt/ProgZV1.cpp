/*
 * Runs the main window as the logic's face: it builds the controls and menu from the main form's
 * tables, creates the three dialogs as its children, and only then creates the logic, handing
 * itself over as the ProgZVFace. Clicks, menu commands and Esc are routed to the logic's handlers,
 * while the logic changes captions, enabled states and labels through the Set methods, which find
 * menu actions by their table names. The chooser and about requests are forwarded to the child
 * dialogs, and Post queues work onto this window's thread. On destruction the logic is reset
 * before the window and its children go away.
 */
#include "app/qt/ProgZV1.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <map>

#include "app/qt/Dialogs.h"
#include "app/qt/FormLooks.h"
#include "app/qt/Info.h"
#include "app/qt/SetPort.h"
#include "app/qt/WFileForm.h"

namespace zv {
namespace {

// Maps a logic text colour through the form table's colours to a QColor.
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
    // The logic is made last, so any call it makes into the face while it is being built finds
    // every control and dialog already in place.
    ProgZVF.emplace(options, static_cast<ProgZVFace&>(*this), std::move(setting));
}

// The logic goes first: it waits for an upload still running, whose reports come here.
QtProgZVF::~QtProgZVF() {
    // This runs before QMainWindow's destructor deletes the child dialogs and controls, so
    // anything the logic reports while finishing still finds them.
    ProgZVF.reset();
}

void QtProgZVF::CreateControls() {
    const FormFrame& frame = MainFormFrame();
    setObjectName(FormText(frame.name));
    setWindowTitle(FormText(frame.caption));
    setFont(QtFont(frame.font));

    auto* client = new QWidget(this);
    // The controls are laid out at absolute table positions inside this fixed client area, below
    // the menu bar.
    client->setFixedSize(frame.clientWidth, frame.clientHeight);
    setCentralWidget(client);

    zv::CreateControls(*client, MainFormControls(), frame.font);
    // Each lookup is by the table's name; the connections below need all of these controls to
    // exist.
    BtnCfg = client->findChild<QPushButton*>(QStringLiteral("BtnCfg"));
    BtnVysli = client->findChild<QPushButton*>(QStringLiteral("BtnVysli"));
    Button2 = client->findChild<QPushButton*>(QStringLiteral("Button2"));
    TxtMeno = client->findChild<ClickableLabel*>(QStringLiteral("TxtMeno"));
    TxtStav = client->findChild<QLabel*>(QStringLiteral("TxtStav"));
    TxtL = client->findChild<QLabel*>(QStringLiteral("TxtL"));
    connect(BtnCfg, &QPushButton::clicked, this, [this] { ProgZVF->BtnCfgClick(); });
    connect(BtnVysli, &QPushButton::clicked, this, [this] { ProgZVF->BtnVysliClick(); });
    connect(Button2, &QPushButton::clicked, this, [this] { ProgZVF->Button2Click(); });
    // Clicking the name label runs the same handler as BtnCfg.
    connect(TxtMeno, &ClickableLabel::clicked, this, [this] { ProgZVF->BtnCfgClick(); });
    // Button2 is the window's cancel button.
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // The shortcut goes through click(), so it does nothing while Button2 is disabled.
    connect(esc, &QShortcut::activated, Button2, &QPushButton::click);

    CreateMenu();

    // The menu bar must already exist here, because its height is added to the client height: a
    // client 200 high under a 22-pixel bar gives a fixed height of 222.
    MakeFixedWindow(*this, frame.clientWidth, frame.clientHeight + MainMenu1->sizeHint().height());
    move(frame.left, frame.top);
}

void QtProgZVF::CreateMenu() {
    MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    // Menus keep the system's menu font, as they always did, not the window's bold one.
    QFont menuFont = QApplication::font("QMenuBar");
    // Marking every property as resolved keeps the bar from taking the window's font in place of
    // these values.
    menuFont.setResolveMask(QFont::AllPropertiesResolved);
    MainMenu1->setFont(menuFont);

    // Each entry under its parent, which comes before it in the table.
    std::map<FormItem, QMenu*> menus;
    for (const FormMenuItem& entry : MainMenuItems()) {
        const QString name = FormText(entry.name);
        const QString caption = FormText(entry.caption);
        const auto parent = menus.find(entry.parent);
        QAction* action = nullptr;
        // An entry without a command is a submenu and is recorded under its own item, so later
        // entries can hang under it.
        if (entry.command == nullptr) {
            QMenu* menu =
                parent != menus.end() ? parent->second->addMenu(caption) : MainMenu1->addMenu(caption);
            menu->setObjectName(name);
            // A popup menu is a window of its own and does not take the bar's font, so each one
            // gets it set.
            menu->setFont(menuFont);
            menus[entry.item] = menu;
            action = menu->menuAction();
        } else {
            action =
                parent != menus.end() ? parent->second->addAction(caption) : MainMenu1->addAction(caption);
            connect(action, &QAction::triggered, this,
                    [this, command = entry.command] { ((*ProgZVF).*command)(); });
        }
        // Submenus get the name on their menu action too, so MenuItem finds them as well as
        // commands.
        action->setObjectName(name);
    }
}

// The result is null when the item has no table entry or no action of that name exists any more,
// for example after RemoveBuildCommand; the Set methods then do nothing.
QAction* QtProgZVF::MenuItem(FormItem item) {
    const FormMenuItem* entry = MainMenuItem(item);
    return entry != nullptr ? MainMenu1->findChild<QAction*>(FormText(entry->name)) : nullptr;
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
        // Every other item is looked up in the menu; an item with neither a control nor an action
        // is ignored.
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
    // Any label other than TxtMeno and TxtStav goes to TxtL.
    QLabel* target = label == FormLabel::TxtMeno ? TxtMeno : label == FormLabel::TxtStav ? TxtStav : TxtL;
    SetTextColour(*target, Colour(colour));
    target->setText(FormText(text));
}

void QtProgZVF::RemoveBuildCommand() {
    // A deleted action leaves every menu that held it.
    delete MenuItem(FormItem::Preloz1);
}

bool QtProgZVF::ShowPortChooser(TSetPortDlg& dialog, std::string_view title) {
    // The answer is the one the dialog's Show returns.
    return setPortDlg_->Show(dialog, FormText(title));
}

bool QtProgZVF::ShowListChooser(TWFile& dialog) {
    return wFile_->Show(dialog);
}

void QtProgZVF::ShowAbout(const TInfoF& texts) {
    infoF_->Show(texts);
}

void QtProgZVF::CloseWindow() {
    // close() sends a close event to the window rather than destroying it directly.
    close();
}

// Queued on this window's thread; Qt drops what is still queued when the window goes away.
void QtProgZVF::Post(std::function<void()> task) {
    // The task runs later from the event loop, never inside this call, and it may be posted from
    // another thread.
    QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

}  // namespace zv
