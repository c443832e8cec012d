#pragma once

// The whole app root over fakes: settings in memory, a recording clipboard, a
// memory keychain, fake time, small key derivation, documents and links the
// test controls. The window is a plain widget of a chosen size.

#include "main/tavlik_app.h"
#include "support/fake_platform.h"
#include "support/test_support.h"
#include "ui/app_scope/page_stack.h"
#include "ui/screens/home_shell.h"

#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

namespace tavlik::test {

inline const QString kMaster = QStringLiteral("Correct-Horse-Battery-Staple-42");

class FakeDocuments final : public DocumentOutput {
public:
    std::optional<QString> fileToOpen; // what the open-file dialog gives
    QCoro::Task<std::optional<QString>> chooseFileToOpen() override { co_return fileToOpen; }
    QStringList saved;
    QStringList printed;
    QCoro::Task<bool> save(QByteArray bytes, QString suggestedName, QString) override
    {
        saved.append(suggestedName);
        lastBytes = QByteArray(bytes.constData(), bytes.size()); // the caller wipes its own
        co_return true;
    }
    QCoro::Task<bool> printPdf(QByteArray pdf, QString jobName) override
    {
        printed.append(jobName);
        lastBytes = QByteArray(pdf.constData(), pdf.size());
        co_return true;
    }
    QByteArray lastBytes;
};

class FakeLinks final : public DeepLinks {
public:
    std::optional<QUrl> initial;
    std::optional<QUrl> initialLink() const override { return initial; }
    void deliver(const QUrl &link) { emit linkReceived(link); }
};

class FakeSessionLock final : public SessionLockEvents {
public:
    void lockSession() { emit sessionLocked(); }
};

// Replaces a field's text by typing, as a person would.
inline void type(QLineEdit *field, const QString &text)
{
    field->clear();
    QTest::keyClicks(field, text);
}

// Field values of an item by key, in order.
using ItemFields = QList<std::pair<QString, QString>>;

// Saves a new item with these fields; its id.
inline QString addItem(AppModel &model, ItemType type, const QString &name, const ItemFields &fields)
{
    ItemData item;
    item.type = type;
    item.name = name;
    for (const auto &[key, value] : fields)
        item.fields.insert(key, value);
    return run(model.saveItem(std::nullopt, item));
}

inline QCoro::Task<bool> answerPrompt(const bool *answer, QString) { co_return *answer; }
inline QCoro::Task<qint64> neverBreached(QString) { co_return 0; }

struct AppHarness {
    QTemporaryDir dir;
    FakePreferences preferences;
    FakeClipboard clipboard;
    QHash<QString, QString> keychain;
    SecureStore secure{std::make_unique<MemoryKeychain>(keychain)};
    FakeTime time{Timestamp{std::chrono::sys_days{std::chrono::year{2026} / 12 / 16}} + std::chrono::hours(9)};
    FakeDocuments documents;
    FakeLinks links;
    FakeSessionLock sessionLock;
    bool promptAnswer = false;
    bool systemTray = false; // whether the desktop has a tray
    int quits = 0;           // the tray's "Quit"
    QWidget window;
    std::unique_ptr<TavlikApp> app;

    QString vaultFile() const { return dir.filePath(QStringLiteral("vault.json")); }

    // Starts (or restarts) the app over the same file and settings.
    TavlikApp &start(QSize size = QSize(1280, 820))
    {
        app.reset();
        HostServices services{
            preferences, clipboard,
            secure,      [this](QString reason) { return answerPrompt(&promptAnswer, std::move(reason)); },
            &documents,  &links,
            nullptr,     &sessionLock};
        AppOptions options{&time,
                           &time,
                           &neverBreached,
                           QStringList{QStringLiteral("en-US")},
                           KdfParams{QStringLiteral("argon2id"), 64, 1, 1},
                           systemTray,
                           [this] { ++quits; }};
        app = std::make_unique<TavlikApp>(vaultFile(), services, options);
        app->view()->setParent(&window);
        window.resize(size);
        app->view()->resize(size);
        window.show();
        app->view()->show(); // a restart's view joins a window already shown
        app->start();
        if (!QTest::qWaitFor([this] { return app->model().state() != VaultState::loading; }))
            qFatal("the app did not finish loading");
        return *app;
    }

    template<typename T>
    T *top() const
    {
        return qobject_cast<T *>(app->pages().top());
    }
    template<typename T>
    T *root() const
    {
        return qobject_cast<T *>(app->pages().root());
    }

    // A new vault, unlocked, with the home shell's tab `index` shown.
    template<typename T>
    T *openTab(int index, QSize size = QSize(1280, 820))
    {
        start(size);
        run(app->model().createVault(kMaster));
        app->pages().popToRoot();
        auto *shell = root<HomeShell>();
        if (!shell)
            qFatal("no home shell");
        shell->selectTab(index);
        return qobject_cast<T *>(shell->tab(index));
    }

    // A vault made and locked, ready for the unlock screen.
    void startWithLockedVault(QSize size = QSize(1280, 820))
    {
        start(size);
        run(app->model().createVault(kMaster));
        app->pages().popToRoot();
        app->model().lock();
    }
};

} // namespace tavlik::test
