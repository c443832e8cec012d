#pragma once

#include "ui/app_scope/platform_services.h"

#include <QStringList>

class QLocalServer;

namespace tavlik {

// One running Tavlik per user. The first process listens on a local socket in
// the user's runtime folder (reachable by that user only); a later start
// hands it its "tavlik:" link (or just asks it to come forward) and exits.
// Also the app's source of deep links.
class SingleInstance final : public DeepLinks {
    Q_OBJECT
public:
    // `arguments`: the program's arguments (the first "tavlik:" one is the link).
    explicit SingleInstance(const QStringList &arguments, QString socketPath = defaultSocketPath(),
                            QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the one to run; false when another one took
    // the link (this one should exit).
    bool claim();
    std::optional<QUrl> initialLink() const override { return link_; }

    static QString defaultSocketPath();
    static std::optional<QUrl> linkIn(const QStringList &arguments);

signals:
    // Another start asked for the window.
    void activationRequested();

private:
    void onConnection();

    std::optional<QUrl> link_;
    QString socketPath_;
    QLocalServer *server_ = nullptr;
};

} // namespace tavlik
