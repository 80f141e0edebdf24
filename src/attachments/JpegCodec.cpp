#include "attachments/JpegCodec.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

// libjpeg reports a fatal error by calling error_exit, which must not return. We jump back to the
// setjmp in runDecode/runEncode. Those functions keep everything that must survive the jump in the
// job object their caller owns, and create no C++ object that lives across a libjpeg call, so the
// jump skips no destructor.

namespace JpegCodec {
namespace {

struct ErrorManager {
    jpeg_error_mgr pub; // first, so libjpeg's pointer is also ours
    std::jmp_buf jump;
    int code = 0;
    char message[JMSG_LENGTH_MAX] = {};
};

void errorExit(j_common_ptr cinfo)
{
    auto *err = reinterpret_cast<ErrorManager *>(cinfo->err);
    err->code = cinfo->err->msg_code;
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// The warnings that mean picture data is missing or wrong: the file ends early, a scan stops at a
// marker in the middle of its data (a file cut short and given an end marker), or its codes cannot
// be decoded. libjpeg would go on and paint the rest grey, and the damaged picture would be stored
// as if it were whole.
bool damagesPicture(int code)
{
    switch (code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
        return true;
    default:
        return false;
    }
}

// Warnings let decoding go on, except those that damage the picture. The others (stray bytes
// between segments, an unknown JFIF revision, a bad colour profile) leave every pixel as it was
// meant, and cameras write some of them into good photos.
void emitMessage(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return; // trace output
    if (damagesPicture(cinfo->err->msg_code))
        errorExit(cinfo);
    ++cinfo->err->num_warnings;
}

void outputMessage(j_common_ptr) {} // never on stderr

void initErrors(ErrorManager &err)
{
    jpeg_std_error(&err.pub);
    err.pub.error_exit = errorExit;
    err.pub.emit_message = emitMessage;
    err.pub.output_message = outputMessage;
}

QString libjpegFailure(const ErrorManager &err)
{
    switch (err.code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
        return QStringLiteral("JPEG图片不完整：文件被截断或已损坏");
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
        return QStringLiteral("JPEG图片已损坏：图像数据有错误（%1）")
            .arg(QString::fromLocal8Bit(err.message));
    case JERR_NO_SOI:
        return QStringLiteral("不是JPEG图片");
    case JERR_OUT_OF_MEMORY:
    case JERR_NO_BACKING_STORE:
        return QStringLiteral("图片太大，内存不足");
    default:
        return QStringLiteral("JPEG图片无法解码：") + QString::fromLocal8Bit(err.message);
    }
}

QString memoryFailure() { return QStringLiteral("图片太大，内存不足"); }

// ---- decoding ----

struct DecodeJob {
    const QByteArray *data = nullptr;
    QSize atLeast;
    bool fitInsideAtLeast = false; // atLeast is a box the picture is fitted into, not a size
    Decoded *out = nullptr;
    ErrorManager err;
    jpeg_decompress_struct cinfo{};
    std::vector<JSAMPLE> cmykRow;
    QString failure; // a reason of ours; empty when libjpeg failed
};

// CMYK to RGB without colour management. Adobe's files store each ink inverted (255 = no ink);
// others store the ink itself.
void cmykToRgbx(const JSAMPLE *cmyk, uchar *rgbx, int width, bool adobeInverted)
{
    for (int x = 0; x < width; ++x, cmyk += 4, rgbx += 4) {
        int c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
        if (!adobeInverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        rgbx[0] = uchar((c * k + 127) / 255);
        rgbx[1] = uchar((m * k + 127) / 255);
        rgbx[2] = uchar((y * k + 127) / 255);
        rgbx[3] = 255;
    }
}

bool runDecode(DecodeJob *job)
{
    jpeg_decompress_struct *const cinfo = &job->cinfo;
    if (setjmp(job->err.jump))
        return false;

    jpeg_create_decompress(cinfo);
    cinfo->mem->max_memory_to_use = MaxDecoderMemory;
    jpeg_mem_src(cinfo, reinterpret_cast<const unsigned char *>(job->data->constData()),
                 static_cast<unsigned long>(job->data->size()));
    jpeg_read_header(cinfo, TRUE);
    job->out->sourceSize = QSize(int(cinfo->image_width), int(cinfo->image_height));

    switch (cinfo->jpeg_color_space) {
    case JCS_GRAYSCALE:
    case JCS_YCbCr:
    case JCS_RGB:
        cinfo->out_color_space = JCS_EXT_RGBX;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        cinfo->out_color_space = JCS_CMYK; // libjpeg turns YCCK into CMYK; RGB is ours
        break;
    default:
        job->failure = QStringLiteral("不支持这种JPEG颜色格式（%1个颜色分量）").arg(cinfo->num_components);
        return false;
    }

    const QSize target = job->fitInsideAtLeast ? fitInside(job->out->sourceSize, job->atLeast) : job->atLeast;
    int scale = chooseScale(job->out->sourceSize, target);
    for (;;) {
        cinfo->scale_num = unsigned(scale);
        cinfo->scale_denom = 8;
        jpeg_calc_output_dimensions(cinfo);
        if (qint64(cinfo->output_width) * cinfo->output_height <= MaxPixels || scale == 1)
            break;
        --scale; // slightly under the target is better than not fitting in memory
    }
    if (qint64(cinfo->output_width) * cinfo->output_height > MaxPixels) {
        job->failure = memoryFailure();
        return false;
    }
    job->out->scaleNum = scale;
    job->out->image = QImage(int(cinfo->output_width), int(cinfo->output_height), QImage::Format_RGBX8888);
    if (job->out->image.isNull()) {
        job->failure = memoryFailure();
        return false;
    }
    const bool cmyk = cinfo->out_color_space == JCS_CMYK;
    if (cmyk)
        job->cmykRow.resize(size_t(cinfo->output_width) * 4);

    jpeg_start_decompress(cinfo);
    uchar *const bits = job->out->image.bits();
    const qsizetype stride = job->out->image.bytesPerLine();
    const int height = int(cinfo->output_height);
    while (int(cinfo->output_scanline) < height) {
        const int y = int(cinfo->output_scanline);
        if (cmyk) {
            JSAMPROW row = job->cmykRow.data();
            jpeg_read_scanlines(cinfo, &row, 1);
            cmykToRgbx(row, bits + y * stride, int(cinfo->output_width), cinfo->saw_Adobe_marker);
        } else {
            JSAMPROW rows[16];
            const int count = std::min(16, height - y);
            for (int i = 0; i < count; ++i)
                rows[i] = bits + (y + i) * stride;
            jpeg_read_scanlines(cinfo, rows, JDIMENSION(count));
        }
    }
    // No jpeg_finish_decompress: every line is in, and whatever follows the picture data does
    // not matter to us.
    return true;
}

// ---- encoding ----

// Output into one growing malloc'd buffer that we always know, so it is freed also after an error.
struct Destination {
    jpeg_destination_mgr pub; // first, so libjpeg's pointer is also ours
    JOCTET *buffer = nullptr;
    size_t capacity = 0;
    size_t initialCapacity = 65536;
};

void initDestination(j_compress_ptr cinfo)
{
    auto *d = reinterpret_cast<Destination *>(cinfo->dest);
    d->buffer = static_cast<JOCTET *>(std::malloc(d->initialCapacity));
    if (!d->buffer)
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 1);
    d->capacity = d->initialCapacity;
    d->pub.next_output_byte = d->buffer;
    d->pub.free_in_buffer = d->capacity;
}

boolean emptyOutput(j_compress_ptr cinfo)
{
    // Called when the whole buffer is full.
    auto *d = reinterpret_cast<Destination *>(cinfo->dest);
    const size_t used = d->capacity;
    const size_t grownCapacity = d->capacity * 2;
    auto *grown = static_cast<JOCTET *>(std::realloc(d->buffer, grownCapacity));
    if (!grown)
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 2);
    d->buffer = grown;
    d->capacity = grownCapacity;
    d->pub.next_output_byte = grown + used;
    d->pub.free_in_buffer = grownCapacity - used;
    return TRUE;
}

void termDestination(j_compress_ptr) {}

struct EncodeJob {
    const QImage *image = nullptr; // Format_RGBX8888
    int quality = 90;
    ErrorManager err;
    jpeg_compress_struct cinfo{};
    Destination dest;
};

bool runEncode(EncodeJob *job)
{
    jpeg_compress_struct *const cinfo = &job->cinfo;
    if (setjmp(job->err.jump))
        return false;

    jpeg_create_compress(cinfo);
    job->dest.pub.init_destination = initDestination;
    job->dest.pub.empty_output_buffer = emptyOutput;
    job->dest.pub.term_destination = termDestination;
    cinfo->dest = &job->dest.pub;
    cinfo->image_width = JDIMENSION(job->image->width());
    cinfo->image_height = JDIMENSION(job->image->height());
    cinfo->input_components = 4;
    cinfo->in_color_space = JCS_EXT_RGBX;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, job->quality, TRUE);
    jpeg_start_compress(cinfo, TRUE);
    while (cinfo->next_scanline < cinfo->image_height) {
        JSAMPROW row = const_cast<JSAMPLE *>(job->image->constScanLine(int(cinfo->next_scanline)));
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

} // namespace

int countScans(const QByteArray &data, int limit)
{
    const auto *bytes = reinterpret_cast<const uchar *>(data.constData());
    const qsizetype size = data.size();
    const auto isRestart = [](uchar marker) { return marker >= 0xd0 && marker <= 0xd7; };
    int scans = 0;
    qsizetype i = 2; // after the start marker
    while (i + 1 < size) {
        if (bytes[i] != 0xff || bytes[i + 1] == 0xff) {
            ++i; // stray bytes and fill bytes between segments, skipped as libjpeg does
            continue;
        }
        const uchar marker = bytes[i + 1];
        if (marker == 0xd9) // end of the picture
            break;
        if (marker == 0x00 || marker == 0x01 || isRestart(marker)) {
            i += 2; // markers without a length
            continue;
        }
        if (i + 3 >= size)
            break;
        i += 2 + ((qsizetype(bytes[i + 2]) << 8) | bytes[i + 3]);
        if (marker != 0xda)
            continue;
        if (++scans > limit)
            break;
        // The scan's coded data runs to the next marker that is neither a stuffed byte nor a restart.
        while (i + 1 < size && !(bytes[i] == 0xff && bytes[i + 1] != 0x00 && !isRestart(bytes[i + 1])))
            ++i;
    }
    return scans;
}

int chooseScale(QSize source, QSize target)
{
    if (target.isEmpty() || source.isEmpty())
        return 8;
    for (int m = 1; m < 8; ++m) {
        // libjpeg's output size at m/8: each side rounded up
        const qint64 w = (qint64(source.width()) * m + 7) / 8;
        const qint64 h = (qint64(source.height()) * m + 7) / 8;
        if (w >= target.width() && h >= target.height())
            return m;
    }
    return 8;
}

QSize fitInside(QSize source, QSize box)
{
    if (source.isEmpty() || box.isEmpty() ||
        (source.width() <= box.width() && source.height() <= box.height()))
        return source;
    const auto rounded = [](qint64 a, qint64 b, qint64 c) {
        return int(qMax<qint64>(1, (2 * a * b + c) / (2 * c)));
    };
    // Wider in proportion than the box: the width is the box's; otherwise the height is.
    if (qint64(source.width()) * box.height() >= qint64(source.height()) * box.width())
        return QSize(box.width(), rounded(source.height(), box.width(), source.width()));
    return QSize(rounded(source.width(), box.height(), source.height()), box.height());
}

namespace {
Result<Decoded> decodeWith(const QByteArray &data, QSize atLeast, bool fitInsideAtLeast)
{
    if (data.isEmpty())
        return Failure(QStringLiteral("文件是空的，不是JPEG图片"));
    if (!data.startsWith("\xff\xd8")) // say so plainly also for a file of one byte
        return Failure(QStringLiteral("不是JPEG图片"));
    if (countScans(data) > MaxScans)
        return Failure(
            QStringLiteral("JPEG图片的扫描次数超过 %1 次，不是正常的图片，拒绝读取").arg(MaxScans));
    Decoded out;
    auto job = std::make_unique<DecodeJob>();
    job->data = &data;
    job->atLeast = atLeast;
    job->fitInsideAtLeast = fitInsideAtLeast;
    job->out = &out;
    initErrors(job->err);
    job->cinfo.err = &job->err.pub;

    bool ok = false;
    try {
        ok = runDecode(job.get());
    } catch (const std::bad_alloc &) {
        job->failure = memoryFailure();
    }
    jpeg_destroy_decompress(&job->cinfo);
    if (!ok)
        return Failure(job->failure.isEmpty() ? libjpegFailure(job->err) : job->failure);
    return out;
}
} // namespace

Result<Decoded> decode(const QByteArray &data, QSize atLeast) { return decodeWith(data, atLeast, false); }

Result<Decoded> decodeToFit(const QByteArray &data, QSize box) { return decodeWith(data, box, true); }

Result<QByteArray> encode(const QImage &image, int quality)
{
    if (image.isNull())
        return Failure(QStringLiteral("没有可编码的图片"));
    if (image.width() > MaxDimension || image.height() > MaxDimension ||
        qint64(image.width()) * image.height() > MaxPixels)
        return Failure(QStringLiteral("图片太大，无法编码为JPEG"));
    const QImage rgbx =
        image.format() == QImage::Format_RGBX8888 ? image : image.convertToFormat(QImage::Format_RGBX8888);
    if (rgbx.isNull())
        return Failure(memoryFailure());

    auto job = std::make_unique<EncodeJob>();
    job->image = &rgbx;
    job->quality = std::clamp(quality, 1, 100);
    job->dest.initialCapacity =
        size_t(std::clamp<qint64>(qint64(rgbx.width()) * rgbx.height() / 4, 65536, 64 * 1024 * 1024));
    initErrors(job->err);
    job->cinfo.err = &job->err.pub;

    QByteArray bytes;
    QString failure;
    if (runEncode(job.get())) {
        try {
            bytes = QByteArray(reinterpret_cast<const char *>(job->dest.buffer),
                               qsizetype(job->dest.capacity - job->dest.pub.free_in_buffer));
        } catch (const std::bad_alloc &) {
            failure = memoryFailure();
        }
    } else {
        failure = job->err.code == JERR_OUT_OF_MEMORY
                      ? memoryFailure()
                      : QStringLiteral("JPEG图片无法编码：") + QString::fromLocal8Bit(job->err.message);
    }
    std::free(job->dest.buffer);
    jpeg_destroy_compress(&job->cinfo);
    if (!failure.isEmpty())
        return Failure(failure);
    return bytes;
}

} // namespace JpegCodec
