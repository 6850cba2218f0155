/*
 * Turns the rows of a form's table into Qt widgets and gives them the looks the forms share.
 * CreateControls walks the rows in order and calls CreateControl for each row. CreateControl picks
 * a widget class by the row's kind, names the widget after the row, gives it its font and places
 * it, and CreateControls then chains the tab stops. The forms later find these widgets by those
 * names. The font helpers turn a table font into a pixel-sized sans font with fallback families,
 * and the chooser lists get their colours and fixed row height from MakeChooserList and
 * FixedRowHeight. FitGlyph shrinks a button's glyph to the room its caption leaves, and
 * ClickableLabel turns a left press and release inside it into a clicked signal.
 */
#include "app/qt/FormLooks.h"

#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>

namespace zv {
namespace {

// The families are tried in the order given; the SansSerif hint lets Qt fall back to any installed
// sans when none of them is present. The size is set in pixels rather than points, so it does not
// follow the screen's DPI.
QFont SansFont(const QStringList& families, int pixelSize, bool bold) {
    QFont font;
    font.setFamilies(families);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

}  // namespace

QFont ArialFont(int pixelSize, bool bold) {
    return SansFont({QStringLiteral("Liberation Sans"), QStringLiteral("Arial")}, pixelSize, bold);
}

QFont MsSansSerifFont(int pixelSize, bool bold) {
    return SansFont(
        {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Liberation Sans"), QStringLiteral("Arial")},
        pixelSize, bold);
}

// Any face other than exactly "Arial", including an empty one, gets the MS Sans Serif family list.
QFont QtFont(const FormFont& font) {
    return font.face == "Arial" ? ArialFont(font.pixels, font.bold) : MsSansSerifFont(font.pixels, font.bold);
}

// Both roles are set because labels paint with WindowText while item views and editable text paint
// with Text, so the colour holds whichever role the widget uses.
void SetTextColour(QWidget& widget, const QColor& colour) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget.setPalette(palette);
}

// CustomizeWindowHint turns off the default title-bar buttons, so only the hints listed here
// appear: there is no minimise or maximise button.
void MakeFixedWindow(QWidget& window, int clientWidth, int clientHeight) {
    window.setWindowFlags(window.windowType() | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint);
    // Equal minimum and maximum sizes are what stop resizing; the main window passes its client
    // height plus the menu bar's height here.
    window.setFixedSize(clientWidth, clientHeight);
}

void MakeChooserList(QListWidget& list, const QFont& font) {
    list.setFont(font);
    QPalette palette = list.palette();
    palette.setColor(QPalette::Base, ClAqua);
    palette.setColor(QPalette::Text, ClBlue);
    list.setPalette(palette);
    // With single selection SelectedRow's front item is the only selected one.
    list.setSelectionMode(QAbstractItemView::SingleSelection);
    list.setUniformItemSizes(true);
    // The delegate is the list's child, so it is deleted with the list; a uniform item size lets
    // the view skip measuring each row, which matches the delegate's single height.
    list.setItemDelegate(new FixedRowHeight(16, &list));
}

// Every widget is created as a child of `parent`, which owns it from then on.
QWidget* CreateControl(QWidget& parent, const FormControl& control, const FormFont& formFont) {
    const QRect place(control.place.left, control.place.top, control.place.width, control.place.height);
    const QString caption = FormText(control.caption);
    QWidget* widget = nullptr;
    switch (control.kind) {
        case ControlKind::Button:
            widget = new QPushButton(caption, &parent);
            break;
        case ControlKind::OkButton:
            widget =
                new QPushButton(parent.style()->standardIcon(QStyle::SP_DialogOkButton), caption, &parent);
            break;
        case ControlKind::CancelButton:
            widget = new QPushButton(parent.style()->standardIcon(QStyle::SP_DialogCancelButton), caption,
                                     &parent);
            break;
        case ControlKind::Label:
        // ClickableLabel derives from QLabel, so both kinds take the same alignment and colour.
        case ControlKind::ClickableLabel: {
            QLabel* label = control.kind == ControlKind::ClickableLabel ? new ClickableLabel(caption, &parent)
                                                                        : new QLabel(caption, &parent);
            label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
            SetTextColour(*label, ToQColor(ColourOf(control.colour)));
            widget = label;
            break;
        }
        case ControlKind::TextLine:
        case ControlKind::FittedLine:
        case ControlKind::WrappedText: {
            auto* label = new QLabel(caption, &parent);
            if (control.kind == ControlKind::WrappedText) {
                label->setWordWrap(true);
                label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
            }
            widget = label;
            break;
        }
        // The label gets no text here; its form sets a pixmap into it later (the about box does so
        // in DrawIcon).
        case ControlKind::Icon: {
            // The icon is drawn from the top left of its place and cut where the place ends.
            auto* label = new QLabel(&parent);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            widget = label;
            break;
        }
        case ControlKind::Frame: {
            auto* bevel = new QFrame(&parent);
            bevel->setFrameStyle(QFrame::Box | QFrame::Sunken);
            widget = bevel;
            break;
        }
        case ControlKind::List: {
            auto* list = new QListWidget(&parent);
            // The control's own font wins; otherwise the list takes the form's font.
            MakeChooserList(*list, QtFont(control.font != nullptr ? *control.font : formFont));
            widget = list;
            break;
        }
    }
    // Each kind handled in the switch sets a widget; in debug builds the assert stops any other
    // kind from reaching the lines below with a null widget.
    Q_ASSERT(widget != nullptr);
    // Forms look their controls up by this name with findChild, so a row's name must match what
    // they search for.
    widget->setObjectName(FormText(control.name));
    // A control without a font of its own inherits its parent's, which the forms set from their
    // frame's font.
    if (control.font != nullptr) widget->setFont(QtFont(*control.font));
    switch (control.kind) {
        // adjustSize takes the size from the text given at creation; a form that changes the text
        // has to call adjustSize again, as the about box does.
        case ControlKind::FittedLine:
            // Sized to its text in its font, from the top left of its place.
            widget->move(place.topLeft());
            widget->adjustSize();
            break;
        case ControlKind::TextLine:
        case ControlKind::WrappedText:
            // A fixed size pins both minimum and maximum, so a longer text later cannot grow the
            // widget past its table rectangle.
            widget->move(place.topLeft());
            widget->setFixedSize(place.size());
            break;
        default:
            // Other kinds take position and size together from the table rectangle, without being
            // pinned.
            widget->setGeometry(place);
            break;
    }
    return widget;
}

// The tab chain follows the rows' order; tabOrder only decides whether a control joins. For rows A
// (1), B (0) and C (2), Tab goes from A straight to C.
void CreateControls(QWidget& parent, std::span<const FormControl> controls, const FormFont& formFont) {
    QWidget* previousTabStop = nullptr;
    for (const FormControl& control : controls) {
        QWidget* widget = CreateControl(parent, control, formFont);
        if (control.tabOrder > 0) {
            if (previousTabStop != nullptr) QWidget::setTabOrder(previousTabStop, widget);
            previousTabStop = widget;
        }
    }
}

void FitGlyph(QPushButton& button) {
    // The option is built as the button's own painting would build it, and the auto-default flag
    // is added because the contents rectangle the style reports can depend on it.
    QStyleOptionButton option;
    option.initFrom(&button);
    if (button.autoDefault()) option.features |= QStyleOptionButton::AutoDefaultButton;
    QStyle& style = *button.style();
    const QRect contents = style.subElementRect(QStyle::SE_PushButtonContents, &option, &button);
    // TextShowMnemonic makes the measured width match the drawn caption, with the '&' of a
    // mnemonic not counted.
    const int text = button.fontMetrics()
                         .boundingRect(contents, Qt::AlignVCenter | Qt::TextShowMnemonic, button.text())
                         .width();
    // The styles put 4 pixels between a button's glyph and its caption.
    const int room = contents.width() - text - 4;
    // For example, contents 75 pixels wide and a caption 50 wide leave 21, clamped down to a style
    // size of 16; a caption 70 wide leaves 1, and one 80 wide leaves -9, which clamps to 0 so that
    // no glyph is drawn.
    const int size = std::clamp(room, 0, style.pixelMetric(QStyle::PM_ButtonIconSize, nullptr, &button));
    button.setIconSize(QSize(size, size));
}

int SelectedRow(const QListWidget& list) {
    const auto selected = list.selectedItems();
    // An empty selection gives -1, which the choosers' logic takes as no choice.
    return selected.isEmpty() ? -1 : list.row(selected.front());
}

QSize FixedRowHeight::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The width still comes from the base delegate, so long rows keep their text width; only the
    // height is forced.
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), height_);
}

void ClickableLabel::mousePressEvent(QMouseEvent* event) {
    // A press by any other button clears the flag, so a right press followed by a left release
    // does not count.
    pressed_ = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void ClickableLabel::mouseReleaseEvent(QMouseEvent* event) {
    // A left press inside that is dragged out and released outside gives no click; pressed_ is
    // cleared on every release, so the next click needs a new press.
    const bool click =
        pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    QLabel::mouseReleaseEvent(event);
    // The signal goes out after QLabel's own release handling has finished.
    if (click) emit clicked();
}

}  // namespace zv
