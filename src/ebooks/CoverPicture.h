#pragma once
#include "platform/Result.h"

#include <QByteArray>
#include <QImage>

namespace ebooks {

// A cover picture held in a book's own bytes (a JPEG, PNG or GIF record), decoded only when it
// has at most `MaxCoverPixels`, and reduced while decoding to about `CoverRenderSide` where the
// decoder can. A failure says why there is none.
Result<QImage> coverPicture(const QByteArray &bytes);

} // namespace ebooks
