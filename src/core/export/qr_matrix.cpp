/*
 * Encodes the text's UTF-8 bytes with libqrencode in 8-bit mode at level M, letting version 0 pick
 * the smallest size. It copies each module into a QrMatrix and throws IoError when no code is
 * made.
 */
#include "core/export/qr_matrix.h"

#include "core/errors.h"

#include <qrencode.h>

#include <memory>

namespace tavlik {

QrMatrix encodeQr(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(utf8.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
    if (!code)
        throw IoError(QStringLiteral("the QR code could not be made"));
    QrMatrix matrix;
    matrix.size = code->width;
    matrix.dark.resize(size_t(matrix.size * matrix.size));
    for (size_t i = 0; i < matrix.dark.size(); ++i)
        matrix.dark[i] = code->data[i] & 1;
    return matrix;
}

} // namespace tavlik
