// The main window's side of the attachment strip: what it hands the strip, the current book set
// by a click in either book grid, and the commands' names kept on the window.
#include "app/Formmain.h"
#include "app/formshuju.h"
#include "attachments/AttachmentStrip.h"
#include "platform/DBGridEh.h"
#include "platform/DataError.h"
#include "platform/Guard.h"
#include "platform/PageContext.h"
#include "platform/Shell.h"
#include "session/Session.h"
#include "session/WorkFolder.h"

#include <optional>

namespace {

std::optional<int> currentListBook(FDQuery &list)
{
    if (!list.Active() || list.Eof())
        return std::nullopt;
    return int(list.Fields(0).AsInteger());
}

} // namespace

void Tmain::setupAttachmentCommands()
{
    BookEditorPage *book = bookPage();
    ScrollBox1->connectTo(pageContext(), {[this] { return m_session.currentBook; }, addfu, fuadd, fudel,
                                          fuedit, PopupMenu6, TabSheet4, book->attachmentChoices(),
                                          &WorkFolder::createScratchFile, m_companions.showPicture});
    connect(ScrollBox1, &AttachmentStrip::filesStored, book, &BookEditorPage::takeDetailsFrom);
    connect(bookListPage()->bookGrid, &DBGridEh::cellClick, this, guarded([this] { DBGridEh1CellClick(); }));
    connect(book->bookGrid, &DBGridEh::cellClick, this, guarded([this] { DBGridEh4CellClick(); }));
}

// Both book grids show the one list, whose current row is the clicked one; column 0 is the key.
void Tmain::DBGridEh1CellClick()
{
    if (std::optional<int> book = currentListBook(m_bookListPage->bookList())) {
        m_session.currentBook = *book;
        xianshi();
    }
}

void Tmain::DBGridEh4CellClick() { DBGridEh1CellClick(); }

void Tmain::xianshi() { ScrollBox1->xianshi(); }
void Tmain::addfuExecute() { ScrollBox1->addfuExecute(); }
void Tmain::fuaddExecute() { ScrollBox1->fuaddExecute(); }
void Tmain::fudelExecute() { ScrollBox1->fudelExecute(); }
void Tmain::fueditExecute() { ScrollBox1->fueditExecute(); }
