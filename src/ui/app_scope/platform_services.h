#pragma once

// Platform services the interface uses beyond those of the app model: the
// Linux implementations live in the host (src/host/linux), fakes in tests.

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace tavlik {

// Printing and saving generated documents, and choosing a file to import.
class DocumentOutput {
public:
    virtual ~DocumentOutput() = default;
    // The system open-file dialog (any type, one file): its path, or nothing
    // when cancelled.
    virtual QCoro::Task<std::optional<QString>> chooseFileToOpen() = 0;
    // The system save dialog with a suggested name; true when the bytes were
    // written, false when cancelled. Throws IoError when writing fails.
    virtual QCoro::Task<bool> save(QByteArray bytes, QString suggestedName, QString mediaType) = 0;
    // The system print dialog; true when the document went to a printer (or
    // to the file the dialog chose), false when cancelled.
    virtual QCoro::Task<bool> printPdf(QByteArray pdf, QString jobName) = 0;
};

// The moments the desktop session is left alone: its screen locks, the
// computer is about to sleep, or another session takes the seat. The vault
// locks with them (a setting).
class SessionLockEvents : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void sessionLocked();
};

// Links of the scheme "tavlik": the one the program was started with, and the
// ones that arrive while it runs (a second start hands its link over).
class DeepLinks : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual std::optional<QUrl> initialLink() const = 0;

signals:
    void linkReceived(const QUrl &link);
};

} // namespace tavlik
