#include "app/WFileForm.h"

#include "i18n/MessageTable.h"
#include "platform/CodePage.h"

namespace zv {

TWFile::Shown TWFile::FormActivate() const {
    return {TitleText, Cp1250ToUtf8(messages_.Text(MsgChooserOk)),
            Cp1250ToUtf8(messages_.Text(MsgChooserCancel)), Choices};
}

}  // namespace zv
