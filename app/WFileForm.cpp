/*
 * Builds what the list chooser shows: caption, message-table button captions, and rows.
 */
#include "app/WFileForm.h"

#include "i18n/MessageTable.h"

namespace zv {

TWFile::Shown TWFile::FormActivate() const {
    return {TitleText, ShownMessage(messages_, MsgChooserOk), ShownMessage(messages_, MsgChooserCancel),
            Choices};
}

}  // namespace zv
