#pragma once

#include "ui/app_scope/platform_services.h"

class QWidget;

namespace tavlik {

// The desktop's open, save and print dialogs. Printing sends the PDF itself to the
// chosen printer through CUPS ("lp"); "print to file" writes it as it is.
class DesktopDocumentOutput final : public DocumentOutput {
public:
    explicit DesktopDocumentOutput(QWidget *window) : window_(window) {}
    QCoro::Task<std::optional<QString>> chooseFileToOpen() override;
    QCoro::Task<bool> save(QByteArray bytes, QString suggestedName, QString mediaType) override;
    QCoro::Task<bool> printPdf(QByteArray pdf, QString jobName) override;

    // Writes the file whole, readable by the owner only from its first byte
    // and never through a symbolic link (documents may hold every secret).
    // Throws IoError.
    static void writePrivateFile(const QString &path, const QByteArray &bytes);
    // Sends a PDF to a CUPS printer; throws IoError when lp fails.
    static void sendToPrinter(const QByteArray &pdf, const QString &printer, const QString &jobName);

private:
    QWidget *window_;
};

} // namespace tavlik
