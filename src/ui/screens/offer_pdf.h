#pragma once

#include "ui/app_scope/app_scope.h"

#include <QPointer>

namespace tavlik {

// "Document ready": print it (system print dialog) or save it as a PDF
// (system save dialog). Dismissing does nothing. True when the document was
// printed or saved.
QCoro::Task<bool> offerPdf(AppScope &scope, QPointer<QWidget> host, QByteArray pdf, QString fileName);

} // namespace tavlik
