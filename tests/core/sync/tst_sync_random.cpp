// Two devices doing random things to one account (edits, deletes, restores,
// purges, locks, syncs, locks in the middle of a sync); afterwards both agree
// on the live items and no edit is lost: each survives as an item or a
// conflict copy, unless a device that showed it replaced, deleted or purged
// it. TAVLIK_SYNC_SEEDS ("1,2,3") and TAVLIK_SYNC_STEPS choose the run
// (scripts/sync_soak.sh runs a long one); the default stays under a minute.

#include "sync_harness.h"

#include <QElapsedTimer>
#include <QRandomGenerator>

using namespace tavlik;
using test::Device;
using test::TwoDevices;

namespace {

// Splits TAVLIK_SYNC_SEEDS on commas and skips empty parts. A part that is not a number converts
// to 0. If no part is left, seeds 1 to 5 are used.
QList<quint32> seeds()
{
    QList<quint32> out;
    for (const QByteArray &part : qgetenv("TAVLIK_SYNC_SEEDS").split(','))
        if (!part.isEmpty())
            out << part.toUInt();
    return out.isEmpty() ? QList<quint32>{1, 2, 3, 4, 5} : out;
}

int stepsPerSeed()
{
    // An unset, unparsable, zero or negative value gives 400 steps.
    const int steps = qEnvironmentVariableIntValue("TAVLIK_SYNC_STEPS");
    return steps > 0 ? steps : 400;
}

// An edit's token: the item name without conflict suffixes, in storage of
// its own (a lock wipes item texts in place, with every string sharing them).
QString tokenOf(const QString &name)
{
    QStringView token(name);
    // Strips repeated suffixes. For example, "e7" followed by the suffix twice goes back to "e7",
    // so a conflict copy of a copy still maps to its edit.
    while (token.endsWith(kConflictSuffix))
        token.chop(kConflictSuffix.size());
    return QString(token.data(), token.size());
}

// The state of one seeded run. `made` and `superseded` together decide whether an edit missing at
// the end counts as lost, and `log` is the step trace printed on failure.
struct Run {
    TwoDevices d;
    QRandomGenerator random;
    int nextToken = 0;
    QSet<QString> made;       // every edit token
    QSet<QString> superseded; // replaced, deleted or purged by a device that showed it
    QStringList log;

    explicit Run(quint32 seed) : random(seed) {}

    Device &pick() { return random.bounded(2) ? d.a : d.b; }
    QString name(Device &device) const { return &device == &d.a ? QStringLiteral("A") : QStringLiteral("B"); }

    // Picks a random (id, item) pair and returns its id and name. An empty list gives nullopt, and
    // the caller then skips the step.
    template<typename List>
    std::optional<std::pair<QString, QString>> any(const List &list)
    {
        if (list.isEmpty())
            return std::nullopt;
        const auto &[id, item] = list.at(random.bounded(int(list.size())));
        return std::pair(id, item.name);
    }

    void step()
    {
        Device &device = pick();
        AppModel &model = device.model();
        // A device that is not unlocked only unlocks in this step.
        if (model.state() != VaultState::unlocked) {
            device.unlock();
            log << name(device) + QStringLiteral(" unlock");
            return;
        }
        // Out of 100: 25 new, 20 edit, 10 delete, 7 restore, 4 purge, 6 lock, 5 lock during a
        // sync, 23 sync.
        const int what = random.bounded(100);
        if (what < 25) {
            const QString token = QStringLiteral("e%1").arg(nextToken++);
            made.insert(tokenOf(token));
            device.save(token);
            log << name(device) + QStringLiteral(" new ") + token;
        } else if (what < 45) {
            if (const auto target = any(model.visibleItems())) {
                const QString token = QStringLiteral("e%1").arg(nextToken++);
                made.insert(tokenOf(token));
                // The edited item was shown on this device and replaced, so its token may
                // disappear without counting as lost.
                superseded.insert(tokenOf(target->second));
                device.save(token, QStringLiteral("pw"), target->first);
                log << name(device) + QStringLiteral(" edit ") + target->second + QStringLiteral(" -> ") + token;
            }
        } else if (what < 55) {
            if (const auto target = any(model.visibleItems())) {
                superseded.insert(tokenOf(target->second));
                test::run(model.deleteItem(target->first));
                log << name(device) + QStringLiteral(" delete ") + target->second;
            }
        } else if (what < 62) {
            if (const auto target = any(model.trashedItems())) {
                // A restore supersedes nothing; the restored edit must still survive.
                test::run(model.restoreItem(target->first));
                log << name(device) + QStringLiteral(" restore ") + target->second;
            }
        } else if (what < 66) {
            if (const auto target = any(model.trashedItems())) {
                superseded.insert(tokenOf(target->second));
                test::run(model.purgeItem(target->first));
                log << name(device) + QStringLiteral(" purge ") + target->second;
            }
        } else if (what < 72) {
            model.lock();
            log << name(device) + QStringLiteral(" lock");
        } else if (what < 77) {
            // A lock while the service is answering.
            startDetached(model.syncNow(), QStringLiteral("random sync"));
            model.lock();
            QTRY_VERIFY(!model.syncing());
            log << name(device) + QStringLiteral(" lock during sync");
        } else {
            device.sync();
            log << name(device) + QStringLiteral(" sync");
        }
    }

    void settle()
    {
        // Both devices are unlocked so that the syncs below are not refused.
        for (Device *device : {&d.a, &d.b})
            if (device->model().state() != VaultState::unlocked)
                device->unlock();
        // Three rounds, A then B, let changes pushed by one device be pulled by the other.
        for (int round = 0; round < 3; ++round) {
            d.a.sync();
            d.b.sync();
        }
        // Everything stored is readable again after an unlock.
        for (Device *device : {&d.a, &d.b}) {
            device->model().lock();
            device->unlock();
        }
        d.a.sync();
    }

    // Maps id to name for the visible items, so the two devices can be compared as wholes.
    static QMap<QString, QString> live(Device &device)
    {
        QMap<QString, QString> out;
        for (const auto &[id, item] : device.model().visibleItems())
            out.insert(id, item.name);
        return out;
    }
};

} // namespace

class TestSyncRandom : public QObject {
    Q_OBJECT
private slots:
    // One row per seed, named after it.
    void twoDevicesAgreeAndLoseNothing_data()
    {
        QTest::addColumn<quint32>("seed");
        for (quint32 seed : seeds())
            QTest::addRow("seed %u", seed) << seed;
    }
    void twoDevicesAgreeAndLoseNothing()
    {
        QFETCH(quint32, seed);
        Run run(seed);
        QElapsedTimer clock;
        clock.start();
        const int steps = stepsPerSeed();
        // The 18-second budget applies only when no step count was given; an explicit
        // TAVLIK_SYNC_STEPS runs every step.
        const qint64 budget =
            qEnvironmentVariableIsSet("TAVLIK_SYNC_STEPS") ? std::numeric_limits<qint64>::max() : 18000;
        int done = 0;
        // Stops at the step count, at the time budget, or at the first failed check inside a step.
        for (; done < steps && clock.elapsed() < budget; ++done) {
            run.step();
            if (QTest::currentTestFailed())
                break;
        }
        run.settle();
        // The log is joined once, so the pointer returned by `context` stays valid for as long as
        // steps_ lives.
        const QByteArray steps_ = run.log.join(u'\n').toUtf8();
        const auto context = [&] { return steps_.constData(); };
        QVERIFY(!QTest::currentTestFailed());
        for (Device *device : {&run.d.a, &run.d.b}) {
            // After settling, both devices must be synced with nothing dirty.
            QCOMPARE(device->model().syncStatus(), SyncStatus::synced);
            QVERIFY(device->model().doc()->dirty.isEmpty());
        }
        if (Run::live(run.d.a) != Run::live(run.d.b))
            qWarning("the devices disagree after:\n%s", context());
        QVERIFY(Run::live(run.d.a) == Run::live(run.d.b));
        // Collects the tokens of items() on both devices, with suffixes stripped, so a surviving
        // conflict copy counts for its edit.
        QSet<QString> present;
        for (Device *device : {&run.d.a, &run.d.b})
            for (const auto &[id, item] : device->model().items())
                present.insert(tokenOf(item.name));
        // Each edit must still be present, or have been superseded by a device that showed it.
        for (const QString &token : std::as_const(run.made)) {
            if (!present.contains(token) && !run.superseded.contains(token))
                qWarning("edit %s lost after:\n%s", qPrintable(token), context());
            QVERIFY(present.contains(token) || run.superseded.contains(token));
        }
        qInfo("seed %u: %d steps ran clean, %lld edits, %lld live items", seed, done, qint64(run.made.size()),
              qint64(Run::live(run.d.a).size()));
    }
};

QTEST_MAIN(TestSyncRandom)
#include "tst_sync_random.moc"
