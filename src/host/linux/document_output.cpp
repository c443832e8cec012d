/*
 * Implements desktop document output with Qt's file and print dialogs. Open and save dialogs start
 * in the documents folder, saved files go through the private-file writer, and printing either
 * writes the PDF unchanged to the chosen file or pipes it to the lp command. A cancelled dialog
 * yields false or nothing rather than an error, while write and print failures throw IoError.
 */
#include "host/linux/document_output.h"

#include "core/errors.h"
#include "core/private_file.h"

#include <QDir>
#include <QFileDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>

namespace tavlik {

void DesktopDocumentOutput::writePrivateFile(const QString &path, const QByteArray &bytes)
{
    tavlik::writePrivateFile(path, bytes);
}

void DesktopDocumentOutput::sendToPrinter(const QByteArray &pdf, const QString &printer, const QString &jobName)
{
    QProcess lp;
    // Arguments, not a shell line: the names cannot change what runs.
    lp.start(QStringLiteral("lp"), {QStringLiteral("-d"), printer, QStringLiteral("-t"), jobName});
    // lp gets 5 seconds to start and 60 seconds to finish before the call gives up.
    if (!lp.waitForStarted(5000))
        throw IoError(QStringLiteral("cannot start lp (CUPS client)"));
    lp.write(pdf);
    // Closing the write channel ends lp's input; without it lp would wait for more data until the
    // timeout.
    lp.closeWriteChannel();
    // A timeout, crash or non-zero exit each become an IoError carrying lp's error output.
    if (!lp.waitForFinished(60000) || lp.exitStatus() != QProcess::NormalExit || lp.exitCode() != 0)
        throw IoError(QStringLiteral("lp failed: %1").arg(QString::fromLocal8Bit(lp.readAllStandardError()).trimmed()));
}

QCoro::Task<std::optional<QString>> DesktopDocumentOutput::chooseFileToOpen()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString path = QFileDialog::getOpenFileName(window_, QString(), folder);
    if (path.isEmpty())
        co_return std::nullopt;
    co_return path;
}

QCoro::Task<bool> DesktopDocumentOutput::save(QByteArray bytes, QString suggestedName, QString mediaType)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The filter is set only for PDF; other media types get the dialog's unfiltered view.
    const QString filter = mediaType == u"application/pdf" ? QStringLiteral("PDF (*.pdf)") : QString();
    const QString path = QFileDialog::getSaveFileName(window_, QString(), QDir(folder).filePath(suggestedName), filter);
    if (path.isEmpty())
        co_return false;
    writePrivateFile(path, bytes);
    co_return true;
}

QCoro::Task<bool> DesktopDocumentOutput::printPdf(QByteArray pdf, QString jobName)
{
    QPrinter printer;
    printer.setDocName(jobName);
    QPrintDialog dialog(&printer, window_);
    // Turns on the dialog's "print to file" choice, which the branch below turns into a direct PDF
    // write.
    dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
    if (dialog.exec() != QDialog::Accepted)
        co_return false;
    // Print to file with a PDF format and a file name writes the given bytes as they are instead
    // of rendering through QPrinter; every other choice goes to lp.
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty())
        writePrivateFile(printer.outputFileName(), pdf);
    else
        sendToPrinter(pdf, printer.printerName(), jobName);
    co_return true;
}

} // namespace tavlik
