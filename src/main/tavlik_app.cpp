/*
 * Wires the root of the app. The constructor builds the model, the scope, the appearance follower
 * and the view, and start() then takes the vault lock, makes the tray and launches the model's
 * start-up. Model changes come back through onModelChanged, which rebuilds the first screen only
 * when the vault state differs from the one shown. While another program holds the lock, a
 * periodic retry runs until the lock is taken, and becomeWriter then makes the model writable. The
 * event filter turns window and application events into activity and lifecycle calls on the model.
 */
#include "main/tavlik_app.h"

#include "core/detached_task.h"
#include "core/errors.h"
#include "core/passwords/breach_checker.h"
#include "core/recovery_link_query.h"
#include "main/app_tray.h"
#include "ui/app_scope/appearance.h"
#include "ui/app_scope/page_stack.h"
#include "ui/screens/home_shell.h"
#include "ui/screens/loading_page.h"
#include "ui/screens/recover_screen.h"
#include "ui/screens/unlock_screen.h"
#include "ui/screens/warning_box.h"
#include "ui/screens/welcome_screen.h"
#include "ui/widgets/message_bar.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QShortcut>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include <cstdio>

namespace tavlik {

namespace {

// Through the proxy of the sync service the person chose (their own
// tavlik-server, or the build's), else the public range service.
QCoro::Task<qint64> publicBreachCount(const AppModel *model, QString password)
{
    // The address is set on every lookup, so the next check picks up a server chosen in the model
    // since the last one.
    BreachChecker::shared().setServiceAddress(model->serverUrl());
    QCoro::Task<qint64> counting = BreachChecker::shared().breachCount(std::move(password));
    co_return co_await counting;
}

// Links come from other programs; anything longer is not one of ours.
constexpr qsizetype kMaxLinkLength = 8 * 1024;

// The notice shown while the app reads the vault without writing.
QWidget *makeReadOnlyNotice(AppScope &scope, QWidget *parent)
{
    auto *notice = new QWidget(parent);
    notice->setObjectName(QStringLiteral("readOnlyNotice"));
    auto *layout = new QVBoxLayout(notice);
    layout->setContentsMargins(16, 12, 16, 4);
    layout->addWidget(new WarningBox(
        scope, [&scope] { return scope.l10n().vaultReadOnlyNotice(); }, notice));
    // It stays hidden until start() finds the vault lock held by another program.
    notice->hide();
    return notice;
}

} // namespace

TavlikApp::TavlikApp(const QString &vaultFile, HostServices services, AppOptions options, QObject *parent)
    : QObject(parent),
      services_(services),
      quit_(options.quit ? std::move(options.quit) : std::function<void()>(&QCoreApplication::quit)),
      store_(vaultFile),
      clock_(options.clock ? *options.clock : systemClock()),
      scheduler_(options.scheduler ? *options.scheduler : static_cast<Scheduler &>(qtScheduler_)),
      model_(std::make_unique<AppModel>(
          std::move(services.biometricPrompt), store_,
          AppServices{services.preferences, services.clipboard, services.secure, clock_, scheduler_})),
      view_(new QWidget),
      pages_(new PageStack(view_))
{
    if (options.kdf)
        model_->setDefaultKdf(*options.kdf);
    scope_ = std::make_unique<AppScope>(AppScope::Services{
        *model_, scheduler_, clock_,
        options.breachLookup ? options.breachLookup : BreachLookup([model = model_.get()](QString password) {
            return publicBreachCount(model, std::move(password));
        }),
        services.documents, options.systemTray.value_or(QSystemTrayIcon::isSystemTrayAvailable())});
    scope_->setPages(pages_);
    // qobject_cast yields null when the running application is not a QApplication, and the
    // follower then has no application to restyle.
    appearance_ = new AppearanceFollower(*scope_, services.colorScheme,
                                         qobject_cast<QApplication *>(QCoreApplication::instance()),
                                         options.systemLanguages.value_or(QLocale::system().uiLanguages()), this);

    auto *layout = new QVBoxLayout(view_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    readOnlyNotice_ = makeReadOnlyNotice(*scope_, view_);
    layout->addWidget(readOnlyNotice_);
    // A stretch of 1 gives the pages all the height the notice does not take.
    layout->addWidget(pages_, 1);
    messageBar_ = new MessageBar(*scope_, view_);
    view_->setAutoFillBackground(true);
    // Ctrl+L locks from any page, the item editor and detail pages included.
    auto *lockKeys = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_L), view_);
    // WidgetWithChildrenShortcut fires the shortcut whenever focus is anywhere inside the view,
    // including on pushed pages.
    lockKeys->setContext(Qt::WidgetWithChildrenShortcut);
    connect(lockKeys, &QShortcut::activated, this, [this] {
        if (model_->state() == VaultState::unlocked)
            model_->lock();
    });

    connect(model_.get(), &AppModel::changed, this, &TavlikApp::onModelChanged);
    connect(scope_.get(), &AppScope::themeChanging, this, &TavlikApp::fadeFromCurrentLook);
    // Presses anywhere in the unlocked app count as activity; keys do not.
    qApp->installEventFilter(this);
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(gui, &QGuiApplication::applicationStateChanged, this, &TavlikApp::onApplicationState);
        // When quitting, the pending clipboard wipe runs immediately and the vault is locked.
        connect(gui, &QCoreApplication::aboutToQuit, this, [this] {
            model_->wipePendingClipboard(); // its timer would never fire now
            model_->lock();
        });
    }
    if (services.links) {
        connect(services.links, &DeepLinks::linkReceived, this, &TavlikApp::handleLink);
    }
    if (services.sessionLock)
        connect(services.sessionLock, &SessionLockEvents::sessionLocked, model_.get(), &AppModel::onSessionLocked);
    // Done in the constructor so the view already holds a screen for the current state before
    // start() runs.
    showFirstScreen();
}

TavlikApp::~TavlikApp()
{
    // While every part is still here: operations awaiting a save go on now.
    store_.settleSaves();
    delete tray_; // it refers to the model and the scope
    tray_ = nullptr;
    // qApp is null once the application object is gone.
    if (qApp)
        qApp->removeEventFilter(this);
    disconnect(model_.get(), nullptr, this, nullptr); // no screens are built while going
    model_->lock();                                   // nothing secret outlives the root
    delete view_.data();                              // may be gone already with the window
    store_.settleSaves();                             // every save lands before the vault lock is let go
}

void TavlikApp::start()
{
    // A false result, whether from another holder or from an error opening the lock file, takes
    // the read-only path; errors are printed to stderr.
    if (!takeVaultLock(true)) {
        std::fprintf(stderr, "tavlik: another program holds %s; the vault is read-only until it is released\n",
                     qPrintable(VaultLock::lockFileOf(store_.file())));
        model_->setReadOnly(true);
        readOnlyNotice_->show();
        // The handle is kept in lockRetry_, and retryVaultLock resets it once the lock is taken.
        lockRetry_ = scheduler_.periodic(kLockRetry, [this] { retryVaultLock(); });
    }
    view_->window()->installEventFilter(this);
    // The !tray_ test keeps a repeated start() from making a second tray.
    if (scope_->hasSystemTray() && !tray_)
        tray_ = new AppTray(*scope_, *view_->window(), quit_, this);
    // The model's start-up runs detached; start() does not wait for it.
    startDetached(model_->init(), QStringLiteral("vault start-up"));
    // The link the app was launched with is handled last, so the recover screen is pushed above
    // the first screen that already exists.
    if (services_.links)
        if (const auto link = services_.links->initialLink())
            handleLink(*link);
}

bool TavlikApp::takeVaultLock(bool reportErrors)
{
    try {
        // If tryAcquire throws, lock_ keeps its earlier value; otherwise it takes whatever
        // tryAcquire returned, and the return below reads lock_ in both cases.
        lock_ = VaultLock::tryAcquire(store_.file(), VaultLock::Holder::app);
    } catch (const IoError &error) {
        if (reportErrors)
            std::fprintf(stderr, "tavlik: %s\n", error.what());
    }
    return lock_.has_value();
}

void TavlikApp::retryVaultLock()
{
    // Failures are not reported here, so a lock that stays held does not print a line every
    // kLockRetry.
    if (!takeVaultLock(false))
        return;
    // The retries stop before the model becomes the writer, so the lock is not taken a second
    // time.
    lockRetry_.reset();
    // The task is not kept; it receives a guarded pointer because the app may be destroyed while
    // the model is still working.
    becomeWriter(QPointer<TavlikApp>(this));
}

QCoro::Task<> TavlikApp::becomeWriter(QPointer<TavlikApp> app)
{
    try {
        QCoro::Task<> becoming = app->model_->becomeWriter();
        co_await becoming;
    } catch (const std::exception &error) {
        // Read-only for the rest of the run; the lock would only stop the CLI.
        std::fprintf(stderr, "tavlik: the vault stays read-only: %s\n", error.what());
        // After the await the app may be gone, so every access goes through the checked pointer.
        if (app) {
            app->model_->setReadOnly(true);
            // Pending writes finish before the vault lock is released.
            app->store_.waitForWrites();
            app->lock_.reset();
        }
        co_return;
    }
    // The notice is a child of view_, so a null view_ means the notice is gone as well.
    if (app && app->view_)
        app->readOnlyNotice_->hide(); // the view may have gone with the window
}

void TavlikApp::onModelChanged()
{
    // shownState_ is empty before the first screen is shown, so this is false then.
    const bool leftUnlocked = shownState_ == VaultState::unlocked && model_->state() != VaultState::unlocked;
    if (leftUnlocked)
        pages_->closeVaultPages(); // every secret goes at once
    // Screens are rebuilt only when the state changes. For example, locked to unlocked replaces
    // UnlockScreen with HomeShell, while a settings change while unlocked keeps the current
    // HomeShell.
    if (shownState_ != model_->state())
        showFirstScreen();
}

void TavlikApp::showFirstScreen()
{
    const VaultState state = model_->state();
    shownState_ = state;
    Page *page = nullptr;
    switch (state) {
    case VaultState::loading: page = new LoadingPage(*scope_); break;
    case VaultState::noVault: page = new WelcomeScreen(*scope_); break;
    case VaultState::locked: page = new UnlockScreen(*scope_); break;
    case VaultState::unlocked: page = new HomeShell(*scope_); break;
    }
    // setRoot deletes the old first screen; pushed pages stay above the new one.
    pages_->setRoot(page);
}

void TavlikApp::handleLink(const QUrl &link)
{
    // The limit is checked on the fully encoded form, the longest spelling of the link.
    if (link.toString(QUrl::FullyEncoded).size() > kMaxLinkLength)
        return;
    if (link.scheme().compare(u"tavlik", Qt::CaseInsensitive) != 0 ||
        link.host().compare(u"recover", Qt::CaseInsensitive) != 0)
        return;
    if (!view_)
        return;
    const QHash<QString, QString> parameters = formParameters(link);
    const auto parameter = [&](const QString &name) -> std::optional<QString> {
        const auto found = parameters.constFind(name);
        return found == parameters.cend() ? std::nullopt : std::optional<QString>(*found);
    };
    std::optional<QString> email = parameter(QStringLiteral("email"));
    // An empty email counts as none: "email=&kit=x" gives no email, while an empty kit is passed
    // on as an empty string.
    if (email && email->isEmpty())
        email.reset();
    // It is pushed above the current pages, so it stays in place when the first screen changes
    // with the vault state.
    pages_->push(new RecoverScreen(*scope_, email, parameter(QStringLiteral("kit"))));
}

void TavlikApp::fadeFromCurrentLook()
{
    if (!view_ || !view_->isVisible())
        return;
    auto *picture = new QLabel(view_);
    picture->setObjectName(QStringLiteral("themeFade"));
    // The picture is taken while the old look is still showing, because themeChanging is emitted
    // before the theme changes.
    picture->setPixmap(view_->grab());
    picture->setGeometry(view_->rect());
    // Clicks pass through the fading picture to the controls underneath.
    picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *opacity = new QGraphicsOpacityEffect(picture);
    picture->setGraphicsEffect(opacity);
    picture->show();
    picture->raise();
    // The animation is a child of the picture, and the picture deletes itself when the fade
    // finishes, so both are freed after kThemeFadeMs.
    auto *fade = new QPropertyAnimation(opacity, "opacity", picture);
    fade->setDuration(kThemeFadeMs);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    connect(fade, &QPropertyAnimation::finished, picture, &QObject::deleteLater);
    fade->start();
}

void TavlikApp::onApplicationState(Qt::ApplicationState state)
{
    switch (state) {
    case Qt::ApplicationActive: model_->onLifecycleResumed(); break;
    case Qt::ApplicationHidden:
    case Qt::ApplicationSuspended: model_->onLifecyclePaused(); break;
    // An inactive application, for example one whose focus is in another program, is neither
    // paused nor resumed.
    case Qt::ApplicationInactive: break;
    }
}

bool TavlikApp::eventFilter(QObject *watched, QEvent *event)
{
    // Once the view is gone, the filter only passes events on.
    if (!view_)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (model_->state() == VaultState::unlocked) {
            auto *widget = qobject_cast<QWidget *>(watched);
            // isAncestorOf holds only within the same window, so presses in separate top-level
            // windows do not count as activity.
            if (widget && view_->isAncestorOf(widget))
                model_->markActivity();
        }
        break;
    case QEvent::Close:
        // With "Keep running in the tray", closing the window locks at once
        // and only hides it; the tray brings it back or quits.
        if (watched == view_->window() && tray_ && model_->keepInTray()) {
            model_->lock(); // an unlock under way gives way too
            // Ignoring the event keeps Qt from closing the window, and returning true stops the
            // event here; this is the only event the filter consumes.
            event->ignore();
            static_cast<QWidget *>(watched)->hide();
            return true;
        }
        break;
    case QEvent::Hide:
        // A hide caused by minimising is skipped here, because WindowStateChange already pauses
        // the model for it.
        if (watched == view_->window() && !static_cast<QWidget *>(watched)->isMinimized())
            model_->onLifecyclePaused();
        break;
    case QEvent::Show:
        if (watched == view_->window())
            model_->onLifecycleResumed();
        break;
    case QEvent::WindowStateChange:
        if (watched == view_->window()) {
            auto *window = static_cast<QWidget *>(watched);
            if (window->isMinimized())
                model_->onLifecyclePaused();
            else
                model_->onLifecycleResumed();
        }
        break;
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tavlik
