// The picture path of an attachment: JPEG bytes -> stored picture and thumbnail.
#include "FuzzSupport.h"
#include "attachments/AttachmentStore.h"
#include "attachments/JpegCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A small target keeps each run fast; the scaled decode still runs for every larger picture.
    const QSize target(120, 90);
    const Result<AttachmentStore::Picture> result =
        AttachmentStore::makePicture(fuzz::bytes(data, size), target);
    if (!result)
        return 0;
    const Result<JpegCodec::Decoded> picture = JpegCodec::decode(result->picture);
    const Result<JpegCodec::Decoded> thumbnail = JpegCodec::decode(result->thumbnail);
    const QSize fitted = JpegCodec::fitInside(result->sourceSize, target);
    if (!picture || picture->sourceSize != fitted)
        fuzz::fail("the stored picture does not decode at its size");
    if (!thumbnail ||
        thumbnail->sourceSize != JpegCodec::fitInside(fitted, AttachmentStore::thumbnailSize(target)))
        fuzz::fail("the stored thumbnail does not decode at its size");
    return 0;
}
