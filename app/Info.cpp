#include "app/Info.h"

#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <charconv>
#include <cstdio>

#include "app/FormLooks.h"
#include "app/ProgramIcon.h"
#include "platform/File.h"

namespace zv {
namespace {

constexpr const char* SubBlockPattern = "\\StringFileInfo\\%04X%04X\\%s";

std::optional<int> DecimalNumber(std::string_view text) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The maker's identity lines, placed as on the form: name, left, top, text. The maker's company, address
// and contacts are placeholders until the maker gives the real ones.
struct FixedLine {
    const char* name;
    int left;
    int top;
    const char* text;
};
constexpr FixedLine FixedLines[] = {
    {"Label1", 24, 64, "Autor:"},   {"Label2", 24, 8, "Názov:"},
    {"Label3", 24, 32, "Verzia:"},  {"Label4", 24, 128, "Adresa:"},
    {"Label5", 88, 144, "Ulica 1"}, {"Label6", 48, 160, "000 00"},
    {"Label7", 24, 184, "tel.:"},   {"Label8", 88, 128, "Výrobca kotlov ZV410k"},
    {"Label9", 88, 160, "Mesto"},   {"Label10", 88, 184, "+421 00 000 00 00"},
    {"Label11", 24, 200, "fax:"},   {"Label12", 88, 200, "+421 00 000 00 01"},
    {"Label13", 24, 216, "mail:"},  {"Label14", 88, 216, "servis@example.com"},
};

}  // namespace

GetAFVInfo::GetAFVInfo(const VersionResource* resource) : versionData_(resource) {
    if (versionData_ != nullptr) translation_ = QueryTranslation(*versionData_, "\\VarFileInfo\\Translation");
    if (!translation_) {
        lastQueryFailed_ = true;
        error_ = true;
        return;
    }
    versionText_ = GetValue("FileVersion");
    // Each of the first three parts ends at the next dot; a missing dot leaves that part empty and the
    // rest of the text for the parts behind it.
    std::string_view rest = versionText_;
    for (int i = 0; i < 3; ++i) {
        const auto dot = rest.find('.');
        if (dot == std::string_view::npos) continue;
        parts_[i] = std::string(rest.substr(0, dot));
        rest.remove_prefix(dot + 1);
    }
    parts_[3] = std::string(rest);
}

std::string GetAFVInfo::GetValue(std::string_view key) {
    lastQueryFailed_ = false;
    std::optional<std::string_view> value;
    if (versionData_ != nullptr && translation_) {
        char subBlock[128];
        std::snprintf(subBlock, sizeof subBlock, SubBlockPattern, unsigned{translation_->language},
                      unsigned{translation_->codePage}, std::string(key).c_str());
        value = QueryVersionString(*versionData_, subBlock);
    }
    lastQueryFailed_ = !value.has_value();
    error_ = error_ || lastQueryFailed_;
    return value ? std::string(*value) : std::string();
}

bool GetAFVInfo::HasFourNumbers() const {
    for (const std::string& part : parts_) {
        if (!DecimalNumber(part)) return false;
    }
    return true;
}

int GetAFVInfo::Part(int index) const {
    return DecimalNumber(parts_[index]).value_or(0);
}

std::string FormatVersion(const GetAFVInfo& info) {
    if (!info.HasFourNumbers()) return info.VersionText();
    char text[64];
    std::snprintf(text, sizeof text, "%d.%02d.%d.%03d", info.Major(), info.Minor(), info.Release(),
                  info.BuildNo());
    return text;
}

QString MonthAndYear(const std::filesystem::path& file) {
    const auto date = LastWriteDate(file);
    if (!date) return QString();
    return QLocale::system().standaloneMonthName(date->month, QLocale::LongFormat) + QLatin1Char(' ') +
           QString::number(date->year);
}

TInfoF::TInfoF(QWidget* parent, const std::filesystem::path& executable, const VersionResource* resource)
    : QDialog(parent) {
    CreateControls();
    GetAFVInfo info(resource);
    Nazov->setText(QString::fromStdString(info.GetValue("ProductName")));
    Autor->setText(QString::fromStdString(info.GetValue("Author")));
    Koment->setText(QString::fromStdString(info.GetValue("Comments")));
    Verzia->setText(QString::fromStdString(FormatVersion(info)));
    Verzia->adjustSize();
    Datum->setText(MonthAndYear(executable));
    Datum->adjustSize();
}

QLabel* TInfoF::AddLabel(const char* name, const QString& text, int left, int top) {
    auto* label = new QLabel(text, this);
    label->setObjectName(QString::fromLatin1(name));
    label->move(left, top);
    label->adjustSize();
    return label;
}

void TInfoF::CreateControls() {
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
    for (const FixedLine& line : FixedLines)
        AddLabel(line.name, QString::fromUtf8(line.text), line.left, line.top);

    Button1 = new QPushButton(QStringLiteral("Koniec"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(64, 240, 185, 33);
    Button1->setFont(bold13);
    connect(Button1, &QPushButton::clicked, this, &QDialog::reject);
}

}  // namespace zv
