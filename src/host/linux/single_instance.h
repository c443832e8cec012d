#pragma once

#include "ui/app_scope/platform_services.h"

#include <QStringList>

class QLocalServer;

namespace tavlik {

// One running Tavlik per user. The first process listens on a local socket in
// the user's private runtime folder; a later start hands it its "tavlik:" link
// (or just asks it to come forward) and exits. Links carry recovery keys, so
// the socket never goes to a shared folder such as /tmp, where another user
// could listen first: without a private runtime folder each start runs alone.
// Also the app's source of deep links.
class SingleInstance final : public DeepLinks {
    Q_OBJECT
public:
    // `arguments`: the program's arguments (the first "tavlik:" one is the link).
    // Without a socket path there is no hand-over.
    explicit SingleInstance(const QStringList &arguments, std::optional<QString> socketPath = defaultSocketPath(),
                            QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the one to run; false when another one took
    // the link (this one should exit).
    bool claim();
    std::optional<QUrl> initialLink() const override { return link_; }

    // The socket in $XDG_RUNTIME_DIR, or nothing when that folder is not private.
    static std::optional<QString> defaultSocketPath();
    // The socket in `folder` when it is a directory (not a symbolic link) owned
    // by this user with no group or other permissions; otherwise nothing, with
    // the reason on stderr.
    static std::optional<QString> socketPathIn(const QString &folder);
    static std::optional<QUrl> linkIn(const QStringList &arguments);

signals:
    // Another start asked for the window.
    void activationRequested();

private:
    void onConnection();

    std::optional<QUrl> link_;
    std::optional<QString> socketPath_;
    QLocalServer *server_ = nullptr;
};

} // namespace tavlik
