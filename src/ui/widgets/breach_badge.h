#pragma once

#include "core/app_model/platform.h"

#include <QWidget>

#include <memory>

class QLabel;

namespace tavlik {
class LimitedLabel;
}

namespace tavlik {

class AppScope;

// The live breach state of a password as it is typed: looked up 650 ms after
// the last change, for texts of more than 3 characters.
class BreachBadge : public QWidget {
    Q_OBJECT
public:
    enum class State { idle, checking, clean, breached, offline };
    static constexpr std::chrono::milliseconds kDebounce{650};

    BreachBadge(AppScope &scope, bool compact, QWidget *parent = nullptr);
    ~BreachBadge() override;

    void setPassword(const QString &password);
    State state() const { return state_; }
    qint64 count() const { return count_; }
    QString text() const;
    QString iconName() const;
    QColor color() const;
    int lookups() const { return lookups_; }

    // The answer of a lookup for `text` (none: the service was unreachable).
    void finishLookup(const QString &text, std::optional<qint64> count);

private:
    void schedule();
    void setState(State state);
    void refresh();

    AppScope &scope_;
    bool compact_;
    QString password_;
    QString lastLookedUp_;
    State state_ = State::idle;
    qint64 count_ = 0;
    int lookups_ = 0;
    std::unique_ptr<TimerHandle> debounce_;
    QLabel *icon_;
    LimitedLabel *label_;
};

} // namespace tavlik
