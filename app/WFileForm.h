#pragma once
// What the list chooser WFile does: it shows a caption and rows set by its caller, takes the captions of
// its buttons from the message table each time it is shown, and keeps the row the user chose. The
// language chooser is its only user. A face shows it (Qt: app/qt/WFileForm.h).

#include <string>
#include <vector>

namespace zv {

class MessageTable;

class TWFile {
public:
    explicit TWFile(const MessageTable& messages) : messages_(messages) {}

    // What the face shows on activation; texts in UTF-8.
    struct Shown {
        std::string caption;
        std::string okCaption;      // BtnOk
        std::string cancelCaption;  // BtnZrus
        std::vector<std::string> rows;
    };

    // Set by the caller before the dialog is shown; ChoiceIndex holds the chosen row afterwards, -1 for
    // none. TitleText and Choices are UTF-8.
    int ChoiceIndex = -1;
    std::string TitleText;
    std::vector<std::string> Choices;

    // Each time the dialog is shown: the buttons' captions from slots 4 and 5 (the built-in Slovak ones
    // where the table holds none), the caption from TitleText, the rows in order and none selected.
    Shown FormActivate() const;
    // OK or a double click: the dialog closes with OK and keeps the selected row (-1 for none).
    void BtnOkClick(int selectedRow) { ChoiceIndex = selectedRow; }

private:
    const MessageTable& messages_;
};

}  // namespace zv
