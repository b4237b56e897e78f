// A text of the window kept as its source and translated each time it is read, so a constant declared at file scope
// follows the translator installed at start-up. It reads as a QString: `Button1->setText(kConnect)`.
#pragma once

#include <QCoreApplication>
#include <QString>

namespace orvik {

struct WindowText {
    const char* source; // marked QT_TRANSLATE_NOOP("TForm1", ...) where it is defined, for lupdate

    operator QString() const { return QCoreApplication::translate("TForm1", source); }
};

} // namespace orvik
