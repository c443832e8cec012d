#pragma once

// An app scope over fakes for interface tests and the gallery: the model on a
// temporary vault, settings in memory, a clipboard that records, fake time,
// and breach lookups that the test answers when it wants.

#include "core/app_model/app_model.h"
#include "support/fake_platform.h"
#include "support/test_support.h"
#include "ui/app_scope/app_scope.h"

#include <QCoroSignal>
#include <QHash>
#include <QTemporaryDir>

namespace tavlik::test {

// Breach lookups held until the test answers them.
class HeldLookups : public QObject {
    Q_OBJECT
public:
    QStringList asked;
    // Answers every pending lookup of `text`: a count, or nothing for an
    // unreachable service.
    void answer(const QString &text, std::optional<qint64> count)
    {
        answers_.insert(text, count);
        emit answered();
    }
    std::optional<std::optional<qint64>> answerFor(const QString &text) const
    {
        if (!answers_.contains(text))
            return std::nullopt;
        return answers_.value(text);
    }

signals:
    void answered();

private:
    QHash<QString, std::optional<qint64>> answers_;
};

inline QCoro::Task<qint64> heldLookup(HeldLookups *lookups, QString text)
{
    lookups->asked.append(text);
    while (!lookups->answerFor(text)) {
        auto waiting = qCoro(lookups, &HeldLookups::answered);
        co_await waiting;
    }
    const std::optional<qint64> count = *lookups->answerFor(text);
    if (!count)
        throw std::runtime_error("range service unreachable");
    co_return *count;
}

inline QCoro::Task<bool> refusePrompt(QString) { co_return false; }

struct UiHarness {
    // 10 s into a 30-second step: one-time codes have 20 s left.
    static Timestamp start()
    {
        return Timestamp{std::chrono::sys_days{std::chrono::year{2026} / 12 / 16}} + std::chrono::seconds(10);
    }

    QTemporaryDir dir;
    FakePreferences preferences;
    FakeClipboard clipboard;
    QHash<QString, QString> keychain;
    SecureStore secure{std::make_unique<MemoryKeychain>(keychain)};
    FakeTime time{start()};
    LocalStore store{dir.filePath(QStringLiteral("vault.json"))};
    AppModel model{&refusePrompt, store, AppServices{preferences, clipboard, secure, time, time}};
    HeldLookups lookups;
    AppScope scope{{model, time, time, [this](QString text) { return heldLookup(&lookups, std::move(text)); }}};

    UiHarness() { run(model.init()); }
};

} // namespace tavlik::test
