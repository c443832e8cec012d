#include "host/linux/clipboard.h"

#include "core/detached_task.h"

#include <QClipboard>
#include <QCoroProcess>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>

namespace tavlik {

namespace {

bool onWayland() { return QGuiApplication::platformName().startsWith(QLatin1StringView("wayland")); }

bool applicationActive() { return QGuiApplication::applicationState() == Qt::ApplicationActive; }

// wl-copy --clear talks to the compositor as a client of its own, which
// works without our window's focus. Bounded: a stuck tool never holds a wipe.
QCoro::Task<bool> clearWithWlCopy()
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("wl-copy"));
    if (tool.isEmpty())
        co_return false;
    QProcess process;
    process.start(tool, {QStringLiteral("--clear")});
    const bool finished = co_await qCoro(process).waitForFinished(std::chrono::seconds(3));
    if (!finished) {
        process.kill();
        process.waitForFinished(1000);
        co_return false;
    }
    co_return process.exitStatus() == QProcess::NormalExit &&process.exitCode() == 0;
}

} // namespace

DesktopClipboard::DesktopClipboard() : DesktopClipboard(Desktop{&onWayland, &applicationActive, &clearWithWlCopy}) {}

DesktopClipboard::DesktopClipboard(Desktop desktop) : desktop_(std::move(desktop))
{
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(gui, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                onFocused();
        });
}

QCoro::Task<> DesktopClipboard::setText(QString text)
{
    auto *data = new QMimeData;
    data->setText(text);
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
    ours_ = data;
    pending_ = false;
    co_return;
}

bool DesktopClipboard::holdsOurCopy() const
{
    if (!ours_)
        return false;
    const QClipboard *clipboard = QGuiApplication::clipboard();
    return clipboard->ownsClipboard() || clipboard->mimeData(QClipboard::Clipboard) == ours_;
}

QCoro::Task<> DesktopClipboard::wipe()
{
    pending_ = false;
    if (!holdsOurCopy()) {
        ours_.clear();
        co_return; // another program's text now, or wiped already
    }
    if (desktop_.refusesUnfocusedWrites() && !desktop_.focused()) {
        // Pastes are served from our data when asked for: emptied now, the
        // secret is gone from the clipboard even before the offer is.
        ours_->setText(QString());
        const QPointer<QMimeData> target = ours_;
        const bool cleared = co_await desktop_.clearWithTool();
        if (ours_ != target)
            co_return; // copied again meanwhile: that copy has its own countdown
        if (cleared)
            ours_.clear();
        else
            pending_ = true; // the compositor would ignore us: wait for focus
        co_return;
    }
    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
    ours_.clear();
}

void DesktopClipboard::onFocused()
{
    if (pending_)
        startDetached(wipe(), QStringLiteral("clipboard wipe"));
}

} // namespace tavlik
