#pragma once
#include <QByteArray>
#include <QIcon>
#include <QImage>

// Icon files (.ico) for the previews of attachments that are not pictures. Qt reads .ico but
// does not write it, so the writer is ours: one 32-bit image with its transparency mask.
namespace IconFile {

// The desktop's large icon size; previews are stored at this size.
inline constexpr int LargeIconSize = 32;

// An icon file holding `source` as its one entry (32 bits a pixel, alpha kept, AND mask from the
// alpha). Images over 256 pixels a side are reduced to fit; a null image gives an empty result.
QByteArray write(const QImage &source);

// A plain document sheet, drawn here, for desktops that have no icon for a file type.
QImage fallbackIcon(int size = LargeIconSize);

// The icon at `size` x `size` (smaller pixmaps are enlarged and centred); the fallback when the
// icon is null. Needs a QGuiApplication, as every QIcon does.
QImage iconImage(const QIcon &icon, int size = LargeIconSize);

} // namespace IconFile
