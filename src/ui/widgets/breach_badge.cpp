/*
 * Shows a password's breach state while it is typed. setPassword starts a debounce wait; when the
 * wait ends, the lookUp coroutine asks the scope for a breach count, and finishLookup turns the
 * answer into a State. setState re-renders the icon and label only on a real change. Theme and
 * language changes also re-render, since refresh reads the current tokens and strings.
 */
#include "ui/widgets/breach_badge.h"

#include "ui/app_scope/app_scope.h"
#include "ui/theme/fonts.h"
#include "ui/theme/icons.h"
#include "ui/widgets/limited_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>

namespace tavlik {

namespace {

// Runs one lookup; the badge may be gone or have another password by the time
// the answer comes, so it is reached through a guarded pointer.
QCoro::Task<> lookUp(QPointer<BreachBadge> badge, BreachLookup lookup, QString text)
{
    std::optional<qint64> count;
    try {
        QCoro::Task<qint64> pending = lookup(text);
        // The coroutine may suspend here for a long time; the badge can be destroyed or given
        // another text in the meantime.
        count = co_await pending;
    } catch (...) {
        count.reset(); // any failure reads as offline
    }
    // A destroyed badge drops the answer; a changed text is filtered in finishLookup.
    if (badge)
        badge->finishLookup(text, count);
}

} // namespace

BreachBadge::BreachBadge(AppScope &scope, bool compact, QWidget *parent)
    : QWidget(parent),
      scope_(scope),
      compact_(compact),
      icon_(new QLabel(this)),
      label_(new LimitedLabel(this))
{
    auto *row = new QHBoxLayout(this);
    // The compact form hides the label and keeps only the icon, with 6 units of side margin.
    row->setContentsMargins(compact ? 6 : 0, 0, compact ? 6 : 0, 0);
    row->setSpacing(6);
    row->addWidget(icon_);
    row->addWidget(label_, 1);
    label_->setVisible(!compact);
    connect(&scope_, &AppScope::themeChanged, this, &BreachBadge::refresh);
    connect(&scope_, &AppScope::languageChanged, this, &BreachBadge::refresh);
    // The initial state is idle, so this first refresh hides the badge.
    refresh();
}

BreachBadge::~BreachBadge() = default;

void BreachBadge::setPassword(const QString &password)
{
    // Repeating the same text does not restart the wait.
    if (password == password_)
        return;
    password_ = password;
    schedule();
}

void BreachBadge::schedule()
{
    // The handle of any earlier wait is dropped before the new one starts.
    debounce_.reset();
    // size() counts UTF-16 units: "abc" hides the badge, "abcd" starts a check.
    if (password_.size() <= 3) {
        setState(State::idle);
        return;
    }
    if (password_ == lastLookedUp_ && state_ != State::idle)
        return; // keep the result
    setState(State::checking);
    // The callback captures `this`; its handle lives in `debounce_`, a member of this badge.
    debounce_ = scope_.scheduler().singleShot(kDebounce, [this] {
        debounce_.reset();
        // Counts lookups started, not answered.
        ++lookups_;
        // The coroutine is started and not awaited here; it receives password_ as it stands when
        // the wait ends.
        lookUp(
            QPointer<BreachBadge>(this), [this](QString text) { return scope_.breachCount(std::move(text)); },
            password_);
    });
}

void BreachBadge::finishLookup(const QString &text, std::optional<qint64> count)
{
    // Stale answers are dropped by comparing with the current text.
    if (text != password_)
        return; // an answer for an older text
    lastLookedUp_ = text;
    // An unreachable service leaves the count at 0.
    count_ = count.value_or(0);
    // No answer gives offline, 1 or more gives breached, 0 gives clean; e.g. 12 gives breached
    // with 12 in the message.
    setState(!count ? State::offline : *count >= 1 ? State::breached : State::clean);
}

void BreachBadge::setState(State state)
{
    // An unchanged state skips the re-render.
    if (state == state_)
        return;
    state_ = state;
    refresh();
}

QString BreachBadge::text() const
{
    const AppLocalizations &l10n = scope_.l10n();
    switch (state_) {
    case State::idle: return {};
    case State::checking: return l10n.breachChecking();
    case State::clean: return l10n.breachClean();
    case State::breached: return l10n.breachCompromised(int(count_));
    case State::offline: return l10n.breachOffline();
    }
    return {};
}

QString BreachBadge::iconName() const
{
    switch (state_) {
    case State::idle: return {};
    case State::checking: return QStringLiteral("hourglass_empty");
    case State::clean: return QStringLiteral("verified_user");
    case State::breached: return QStringLiteral("gpp_bad");
    case State::offline: return QStringLiteral("cloud_off");
    }
    return {};
}

QColor BreachBadge::color() const
{
    // Only clean and breached have their own colour; idle, checking and offline are muted.
    const TavlikTokens &tokens = scope_.tokens();
    switch (state_) {
    case State::clean: return tokens.success;
    case State::breached: return tokens.danger;
    default: return tokens.textMuted;
    }
}

void BreachBadge::refresh()
{
    // Idle hides the whole badge and skips the rest.
    setVisible(state_ != State::idle);
    if (state_ == State::idle)
        return;
    const int size = compact_ ? 19 : 18;
    // The pixmap is rendered at the device pixel ratio, so it stays sharp on high-density screens.
    icon_->setPixmap(tintedIcon(iconName(), color(), size, devicePixelRatioF()));
    icon_->setToolTip(text());
    icon_->setAccessibleName(text());
    setAccessibleName(text());
    label_->setFont(textFont(12));
    label_->setMaxLines(3);
    label_->setColor(color());
    label_->setText(text());
    label_->setToolTip(text());
}

} // namespace tavlik
