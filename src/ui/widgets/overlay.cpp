/*
 * A modal layer covering its host: it paints a translucent scrim over the whole host and places
 * one styled panel on it, centred or along the bottom. open places, raises, shows and focuses the
 * layer. finish hides it, emits finished once and schedules its deletion; the destructor emits
 * kDismissed when no finish came first. result() lets a coroutine await that end through a relay
 * kept in the coroutine frame. Labels and button texts registered through the binding helpers are
 * read again on theme and language changes.
 */
#include "ui/widgets/overlay.h"

#include "ui/app_scope/app_scope.h"
#include "ui/theme/fonts.h"
#include "ui/theme/text_styles.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <QCoroSignal>
#include <QKeyEvent>
#include <QPainter>

namespace tavlik {

Overlay::Overlay(AppScope &scope, QWidget *host, Placement placement)
    : QWidget(host),
      scope_(scope),
      placement_(placement),
      panel_(new QFrame(this))
{
    setLook(panel_, placement == Placement::centre ? looks::dialog : looks::sheet);
    panel_->setAttribute(Qt::WA_StyledBackground);
    setFocusPolicy(Qt::StrongFocus);
    // The host's resizes reach eventFilter, which keeps the layer covering the host.
    parentWidget()->installEventFilter(this);
    connect(&scope_, &AppScope::themeChanged, this, [this] {
        setLook(panel_, placement_ == Placement::centre ? looks::dialog : looks::sheet);
        // Bound styles read token colours, so they are applied again here.
        rebind();
        update();
    });
    connect(&scope_, &AppScope::languageChanged, this, [this] {
        rebind();
        // New texts can change the panel's height, so a visible layer is re-placed.
        if (isVisible())
            place();
    });
    hide();
}

Overlay::~Overlay()
{
    // A layer deleted with its host before finishing still ends, and its waiters receive
    // kDismissed.
    if (!ended_) {
        ended_ = true;
        emit finished(kDismissed);
    }
}

bool Overlay::openOn(const QWidget *host)
{
    // Ended layers linger until deleteLater runs, so only unended, visible ones count.
    // findChildren searches recursively, so layers on nested widgets count as well.
    for (const Overlay *layer : host->findChildren<Overlay *>())
        if (!layer->ended_ && layer->isVisible())
            return true;
    return false;
}

void Overlay::open(QWidget *focus)
{
    place();
    // Raising puts the scrim above siblings added after the layer.
    raise();
    show();
    (focus ? focus : static_cast<QWidget *>(this))->setFocus();
}

void Overlay::finish(int result)
{
    // Only the first call acts, so Escape and a click arriving together still give one result.
    if (ended_)
        return;
    ended_ = true;
    hide();
    emit finished(result);
    // deleteLater keeps the object alive until control returns to the event loop, so slots on
    // finished can still use it.
    deleteLater();
}

QCoro::Task<int> Overlay::result()
{
    // A layer that has already ended reports kDismissed, whatever code it ended with.
    if (ended_)
        co_return kDismissed;
    OverlayRelay relay; // in this frame: it outlives the overlay
    // When the overlay is deleted before finishing, its destructor still emits finished, so the
    // relay gets a value either way.
    connect(this, &Overlay::finished, &relay, &OverlayRelay::ended);
    QCoro::Task<int> ending = qCoro(&relay, &OverlayRelay::ended);
    const int outcome = co_await ending; // `this` may be gone from here on
    co_return outcome;
}

QLabel *Overlay::boundLabel(std::function<QString()> text, std::function<TextStyle()> style)
{
    auto *label = new QLabel(panel_);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // rebind walks every binding, so adding one sets all bound widgets again, not only the new
    // one.
    bindings_.push_back({label, std::move(text), std::move(style)});
    rebind();
    return label;
}

QLabel *Overlay::dialogTitle(std::function<QString()> text)
{
    // The style is a closure, so the token colour is read anew on each theme change.
    return boundLabel(std::move(text), [this] { return archivo(20, 650, 104).withColor(scope_.tokens().text); });
}

QLabel *Overlay::dialogBody(std::function<QString()> text)
{
    return boundLabel(std::move(text), [this] { return TextStyle{textFont(15), scope_.tokens().text, 1.45}; });
}

void Overlay::layOutQuestion(QWidget *title, QWidget *message, QWidget *field, QWidget *cancel, QWidget *answer)
{
    auto *buttons = new QHBoxLayout;
    // The leading stretch pushes Cancel and the answer to the end of the row.
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(answer);
    auto *column = new QVBoxLayout(panel_);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(14);
    column->addWidget(title);
    column->addWidget(message);
    column->addWidget(field);
    column->addLayout(buttons);
}

void Overlay::bindText(QAbstractButton *button, std::function<QString()> text)
{
    bindings_.push_back({button, std::move(text), {}});
    rebind();
}

void Overlay::rebind()
{
    for (const Binding &binding : bindings_) {
        // QPointer becomes null once a bound widget is deleted, and its binding is then skipped.
        if (!binding.widget)
            continue;
        if (auto *label = qobject_cast<QLabel *>(binding.widget.data())) {
            label->setText(binding.text());
            applyTextStyle(label, binding.style());
        } else if (auto *button = qobject_cast<QAbstractButton *>(binding.widget.data())) {
            button->setText(binding.text());
        }
    }
}

void Overlay::place()
{
    const QWidget *host = parentWidget();
    setGeometry(host->rect());
    // Centred panels are at most dialogWidth_ and leave 24 on each side; sheets are at most 640. A
    // 400-wide host gives a 352-wide dialog or a 400-wide sheet.
    const int width =
        placement_ == Placement::centre ? qMin(dialogWidth_, host->width() - 48) : qMin(640, host->width());
    panel_->setFixedWidth(width);
    // The panel is resized after its width is fixed, so the height hint below reflects that width.
    panel_->adjustSize();
    // Height is capped at the host's height less 48. A 300-high panel on a 700-high host is
    // centred at y 200, or sits at y 400 as a sheet.
    const int height = qMin(panel_->sizeHint().height(), host->height() - 48);
    if (placement_ == Placement::centre)
        panel_->setGeometry((host->width() - width) / 2, (host->height() - height) / 2, width, height);
    else
        panel_->setGeometry((host->width() - width) / 2, host->height() - height, width, height);
}

void Overlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Alpha 102 of 255 gives 40 % black.
    painter.fillRect(rect(), QColor(0, 0, 0, 102)); // scrim
}

void Overlay::mousePressEvent(QMouseEvent *event)
{
    // A press inside the panel that reaches the layer is ignored; only the scrim dismisses.
    if (!panel_->geometry().contains(event->position().toPoint()))
        dismiss();
}

void Overlay::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool Overlay::focusNextPrevChild(bool next)
{
    QList<QWidget *> stops;
    // Walks the focus chain once round from the panel. It keeps each visible, enabled,
    // tab-focusable descendant of the panel that has no focus proxy, once each.
    for (QWidget *w = panel_->nextInFocusChain(); w && w != panel_; w = w->nextInFocusChain()) {
        if (panel_->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(panel_) && w->isEnabled() &&
            !w->focusProxy() && !stops.contains(w))
            stops.append(w);
    }
    // Returning true even with no stops keeps the focus from leaving the layer.
    if (stops.isEmpty())
        return true;
    const qsizetype at = stops.indexOf(QApplication::focusWidget());
    const qsizetype count = stops.size();
    // Wraps both ways: with 3 stops, Shift+Tab from stop 0 goes to (0+2)%3 = 2. Focus outside the
    // panel moves to the first stop.
    const qsizetype target = at < 0 ? 0 : (at + (next ? 1 : count - 1)) % count;
    stops.at(target)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

bool Overlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        place();
    return QWidget::eventFilter(watched, event);
}

} // namespace tavlik
