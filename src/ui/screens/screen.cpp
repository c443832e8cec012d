/*
 * Keeps a list of bindings, each pairing a label, button or brand mark with the functions that
 * give its text, style or colours, and re-applies them all in refresh() whenever the model reports
 * a change or the theme or language switches. setContent stacks an optional title bar above the
 * body and ties the bar's back signal and the Escape key to leave(). leave() pops the page only
 * while it is on top of the stack.
 */
#include "ui/screens/screen.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/theme/brand_mark.h"
#include "ui/widgets/title_bar.h"

namespace tavlik {

Screen::Screen(AppScope &scope, QWidget *parent) : Page(parent), scope_(scope)
{
    // Connecting to &Screen::refresh still runs a subclass's override, since refresh is virtual
    // and the member pointer dispatches through the object.
    connect(&scope_.model(), &AppModel::changed, this, &Screen::refresh);
    connect(&scope_, &AppScope::themeChanged, this, &Screen::refresh);
    connect(&scope_, &AppScope::languageChanged, this, &Screen::refresh);
}

QLabel *Screen::label(std::function<QString()> text, std::function<TextStyle()> style, Qt::Alignment alignment,
                      bool wrap)
{
    auto *created = new QLabel(this);
    created->setAlignment(alignment);
    created->setWordWrap(wrap);
    created->setTextFormat(Qt::PlainText);
    created->setText(text());
    applyTextStyle(created, style());
    labels_.push_back({created, std::move(text), std::move(style)});
    return created;
}

BrandMark *Screen::brandMark(int size)
{
    auto *mark = new BrandMark(size, tokens().primary, tokens().accent, this);
    brands_.emplace_back(mark);
    return mark;
}

void Screen::bindText(QAbstractButton *button, std::function<QString()> text)
{
    button->setText(text());
    buttons_.push_back({button, std::move(text)});
}

void Screen::setContent(QWidget *body, TitleBar *bar)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (bar) {
        layout->addWidget(bar);
        // Escape leaves only when the bar shows a back control; without a bar canLeave_ stays
        // false and Escape goes on to Page.
        canLeave_ = bar->backButton() != nullptr;
        connect(bar, &TitleBar::backRequested, this, &Screen::leave);
    }
    layout->addWidget(body, 1);
}

void Screen::leave()
{
    // pages() may be null, and a screen that is no longer on top never pops the page above it.
    if (PageStack *pages = scope_.pages(); pages && pages->top() == this)
        pages->pop();
}

void Screen::keyPressEvent(QKeyEvent *event)
{
    // Inputs and open dialogs take Escape first; what reaches the page leaves it.
    if (canLeave_ && event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        leave();
        return;
    }
    Page::keyPressEvent(event);
}

void Screen::refresh()
{
    for (const LabelBinding &binding : labels_) {
        // Bindings are never removed; a destroyed label leaves a null QPointer that is skipped
        // here.
        if (!binding.label)
            continue;
        binding.label->setText(binding.text());
        applyTextStyle(binding.label, binding.style());
    }
    for (const ButtonBinding &binding : buttons_)
        if (binding.button)
            binding.button->setText(binding.text());
    for (const QPointer<BrandMark> &mark : brands_)
        if (mark)
            mark->setColors(tokens().primary, tokens().accent);
}

} // namespace tavlik
