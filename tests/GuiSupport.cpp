/*
 * Shared support for the GUI tests. A global gtest environment builds the single QApplication.
 * `Workspace` moves the current directory and XDG_CONFIG_HOME into a temporary folder for its
 * lifetime. `RunningSim` runs the device simulator on its own thread, and `ScriptedDialogs`
 * answers open requests from a queue and records message boxes. The remaining helpers click, tab
 * and wait on widgets while pumping Qt events.
 */
#include "tests/GuiSupport.h"

#include <iconv.h>

#include <QApplication>
#include <QListWidget>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "image/PackageFile.h"
#include "platform/File.h"
#include "platform/Random.h"

namespace zv::test {
namespace {

// One application object for the whole run; the platform comes from QT_QPA_PLATFORM (offscreen). The
// system's language is Slovak, the program's home, so that the about box's month has a known name.
class QtApplication final : public testing::Environment {
public:
    // LC_ALL is set before the QApplication exists so that the application starts with the Slovak
    // locale. argc and argv are static because QApplication keeps referring to them for its whole
    // life.
    void SetUp() override {
        setenv("LC_ALL", "sk_SK.UTF-8", 1);
        static int argc = 1;
        static char name[] = "gui_tests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QApplication> app_;
};

// Registered during static initialisation, so the application exists before any test runs; gtest
// takes ownership of the environment.
[[maybe_unused]] testing::Environment* const qtApplication =
    testing::AddGlobalTestEnvironment(new QtApplication);

// Converts in a single iconv call into a buffer as large as the input. That is enough because
// CP1250 uses one byte per character, and no character takes fewer than one byte in UTF-8; for
// example, "č" is 2 bytes in and 1 byte out. Text that cannot be converted makes the call throw.
std::string ToCp1250(std::string_view utf8) {
    iconv_t cd = iconv_open("CP1250", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no CP1250 converter");
    std::string in(utf8);
    std::string out(in.size(), '\0');
    char* src = in.data();
    char* dst = out.data();
    std::size_t srcLeft = in.size();
    std::size_t dstLeft = out.size();
    const std::size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    if (rc == static_cast<std::size_t>(-1)) throw std::runtime_error("text not in CP1250");
    // Keeps only the bytes that iconv actually wrote.
    out.resize(out.size() - dstLeft);
    return out;
}

}  // namespace

// Every request is recorded, even when no answer is queued. Answers are given first in, first out,
// and an empty queue answers with nullopt.
std::optional<std::filesystem::path> ScriptedDialogs::OpenFile(const OpenFileRequest& request) {
    openRequests_.push_back(request);
    if (files_.empty()) return std::nullopt;
    auto file = std::move(files_.front());
    files_.pop_front();
    return file;
}

void ScriptedDialogs::ShowMessage(std::string_view text, std::string_view caption, BoxIcon icon) {
    boxes_.push_back({Utf8(text), Utf8(caption), icon});
}

// The previous directory is captured in the initialiser list before the directory is changed.
Workspace::Workspace() : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir_.Path());
    if (const char* config = std::getenv("XDG_CONFIG_HOME")) previousConfig_ = config;
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
}

// Puts back the earlier XDG_CONFIG_HOME, or removes it if there was none. The directory change is
// undone with an error code, so a failure there does not throw from the destructor.
Workspace::~Workspace() {
    if (previousConfig_) {
        setenv("XDG_CONFIG_HOME", previousConfig_->c_str(), 1);
    } else {
        unsetenv("XDG_CONFIG_HOME");
    }
    std::error_code ec;
    std::filesystem::current_path(previous_, ec);
}

// Copies only `.lng` files. `copy_file` without options throws if the target already exists, so a
// second call on the same workspace fails.
void Workspace::AddShippedLanguages() const {
    std::filesystem::create_directories(dir_ / "Language");
    for (const auto& entry : std::filesystem::directory_iterator(ZV_LANGUAGE_DIR)) {
        if (entry.path().extension() == ".lng") {
            std::filesystem::copy_file(entry.path(), dir_ / "Language" / entry.path().filename());
        }
    }
}

void Workspace::WriteLanguage(std::string_view fileName, std::string_view utf8Text) const {
    std::filesystem::create_directories(dir_ / "Language");
    WriteFile(dir_ / "Language" / fileName, ToCp1250(utf8Text));
}

void Workspace::AddSamples() const {
    std::filesystem::copy(ZV_SAMPLES_DIR "/Hex ZEO", dir_ / "Hex ZEO");
    std::filesystem::copy_file(ZV_SAMPLES_DIR "/progzv.Ini", dir_ / "progzv.Ini");
}

// The simulator must open before its thread starts; an open failure throws with the simulator's
// own message.
RunningSim::RunningSim(DorvatSimOptions options) : sim_(std::move(options)) {
    std::string error;
    if (!sim_.Open(&error)) throw std::runtime_error("simulator: " + error);
    thread_ = std::thread([this] { sim_.Run(); });
}

// `Stop` comes before `join` so that `Run` can return and the join can finish.
RunningSim::~RunningSim() {
    sim_.Stop();
    thread_.join();
}

// The title starts 12 bytes into the slot header and ends at the first NUL or at the header's end,
// whichever comes first. It is read as Latin-1.
QString SlotTitle(const Package& package, int slot) {
    const SlotHeader& header = package.image->headerRegion[slot];
    const char* title = reinterpret_cast<const char*>(header.Bytes().data()) + 12;
    return QString::fromLatin1(title, static_cast<qsizetype>(strnlen(title, SlotHeaderSize - 12)));
}

StartOptions OptionsFor(const Workspace& workspace, std::optional<std::string> port,
                        std::string languageCode) {
    StartOptions options;
    options.executable = workspace.Executable();
    options.portName = std::move(port);
    options.languageCode = std::move(languageCode);
    return options;
}

QString Utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Follows the focus chain from `from`, skipping `from`'s own children, and returns the first
// widget that accepts Tab focus. It returns nullptr if the chain ends or comes back round to
// `from`.
QWidget* NextTabStop(QWidget& from) {
    for (QWidget* w = from.nextInFocusChain(); w != nullptr && w != &from; w = w->nextInFocusChain()) {
        if (!from.isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus) return w;
    }
    return nullptr;
}

// Must be called before the dialog is opened. The zero timer fires once the dialog's modal event
// loop runs, and it is dropped if the dialog is destroyed first. The dialog is captured by
// reference.
void WhenModalShown(QWidget& dialog, std::function<void()> act) {
    QTimer::singleShot(0, &dialog, [&dialog, act = std::move(act)] {
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(QApplication::activeModalWidget(), &dialog);
        act();
    });
}

// The single click selects the row, and the optional double click then lands on the same centre
// point.
void ClickRow(QListWidget& list, int row, bool doubleClick) {
    QListWidgetItem* item = list.item(row);
    ASSERT_NE(item, nullptr) << "row " << row;
    const QPoint at = list.visualItemRect(item).center();
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, at);
    if (doubleClick) QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, at);
}

// Processes events while polling, and returns false if `done` is still false after 120000 ms (two
// minutes).
bool WaitFor(const std::function<bool()>& done) {
    return QTest::qWaitFor(done, 120000);
}

}  // namespace zv::test
