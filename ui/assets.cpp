/*
 * Serves the built-in pictures, each decoded from its JPEG resource on first request and kept in a
 * function-local static, plus the window icon.
 */
#include "ui/assets.h"

#include <QFile>

#include "ui/jpeg_decoder.h"

namespace orvik {

namespace {

QImage decodeResource(const char* path)
{
    QFile file(QString::fromLatin1(path));
    // A resource that cannot be opened throws ImageError; the static is then left uninitialised,
    // so the next call tries again.
    if (!file.open(QIODevice::ReadOnly)) throw ImageError(std::string("built-in picture missing: ") + path);
    return decodeJpeg(file.readAll());
}

} // namespace

QImage portraitPicture()
{
    static const QImage picture = decodeResource(kPortraitResource);
    return picture;
}

QImage landscapePicture()
{
    static const QImage picture = decodeResource(kLandscapeResource);
    return picture;
}

QIcon windowIcon()
{
    return QIcon(QString::fromLatin1(kIconResource));
}

} // namespace orvik
