#include "main/tavlik_app.h"

#include "core/errors.h"

#include <QLabel>
#include <QVBoxLayout>

#include <cstdio>

namespace tavlik {

namespace {

QString describe(VaultState state)
{
    switch (state) {
    case VaultState::loading: return QStringLiteral("Opening…");
    case VaultState::noVault: return QStringLiteral("No vault yet");
    case VaultState::locked: return QStringLiteral("Locked");
    case VaultState::unlocked: return QStringLiteral("Unlocked");
    }
    return {};
}

} // namespace

TavlikApp::TavlikApp(const QString &vaultFile, HostServices services, QObject *parent)
    : QObject(parent),
      store_(vaultFile),
      model_(std::make_unique<AppModel>(std::move(services.biometricPrompt), store_,
                                        AppServices{services.preferences, services.clipboard,
                                                    services.secure, systemClock(), scheduler_})),
      view_(new QWidget),
      status_(new QLabel)
{
    // Stands in for the app root until the screens land.
    auto *layout = new QVBoxLayout(view_);
    auto *title = new QLabel(QStringLiteral("Tavlik"));
    QFont font = title->font();
    font.setPointSize(28);
    font.setBold(true);
    title->setFont(font);
    title->setAlignment(Qt::AlignCenter);
    status_->setAlignment(Qt::AlignCenter);
    layout->addStretch();
    layout->addWidget(title);
    layout->addWidget(status_);
    layout->addStretch();
    connect(model_.get(), &AppModel::changed, this, &TavlikApp::refresh);
    refresh();
}

TavlikApp::~TavlikApp() = default;

void TavlikApp::start()
{
    try {
        lock_ = VaultLock::tryAcquire(store_.file(), std::chrono::seconds(10));
    } catch (const IoError &error) {
        std::fprintf(stderr, "tavlik: %s\n", error.what());
    }
    if (!lock_) {
        std::fprintf(stderr, "tavlik: another program holds %s; the vault opens read-only\n",
                     qPrintable(VaultLock::lockFileOf(store_.file())));
        model_->setReadOnly(true);
    }
    model_->init();
}

void TavlikApp::refresh() { status_->setText(describe(model_->state())); }

} // namespace tavlik
