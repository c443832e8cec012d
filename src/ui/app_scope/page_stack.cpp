/*
 * Keeps a root page at index 0 of a stacked layout and the pushed pages above it, tracked through
 * guarded pointers so that a page deleted elsewhere drops out of top(). Every change ends in
 * showTop(), which shows the topmost live page, calls its shown() and emits changed.
 */
#include "ui/app_scope/page_stack.h"

#include <QStackedLayout>

namespace tavlik {

QWidget *pageOf(QWidget *widget)
{
    // The walk goes up the parents and stops at the first Page, so a widget nested in a page
    // resolves to that page.
    for (QWidget *up = widget; up; up = up->parentWidget())
        if (qobject_cast<Page *>(up))
            return up;
    return widget ? widget->window() : nullptr;
}

PageStack::PageStack(QWidget *parent) : QWidget(parent), layout_(new QStackedLayout(this)) {}

void PageStack::setRoot(Page *page)
{
    Page *old = root_;
    root_ = page;
    // The root is inserted at index 0 so it stays beneath every pushed page.
    layout_->insertWidget(0, page);
    if (old)
        remove(old);
    showTop();
}

void PageStack::push(Page *page)
{
    pushed_.append(page);
    layout_->addWidget(page);
    showTop();
}

void PageStack::replaceTop(Page *page)
{
    // A pushed page that was already deleted comes out as null and is not removed again.
    Page *old = pushed_.isEmpty() ? nullptr : pushed_.takeLast().data();
    pushed_.append(page);
    layout_->addWidget(page);
    if (old)
        remove(old);
    showTop();
}

void PageStack::pop()
{
    if (pushed_.isEmpty())
        return;
    Page *old = pushed_.takeLast();
    if (old)
        remove(old);
    showTop();
}

void PageStack::popToRoot()
{
    while (!pushed_.isEmpty()) {
        Page *old = pushed_.takeLast();
        if (old)
            remove(old);
    }
    showTop();
}

void PageStack::closeVaultPages()
{
    QList<QPointer<Page>> kept;
    for (const QPointer<Page> &page : std::as_const(pushed_)) {
        // Entries whose page was already deleted are dropped from the list too.
        if (page && page->showsVaultContents())
            remove(page);
        else if (page)
            kept.append(page);
    }
    pushed_ = kept;
    showTop();
}

Page *PageStack::top() const
{
    // Entries whose page was deleted are skipped; when none are left, the root is the top.
    for (qsizetype i = pushed_.size() - 1; i >= 0; --i)
        if (pushed_[i])
            return pushed_[i];
    return root_;
}

void PageStack::remove(Page *page)
{
    layout_->removeWidget(page);
    page->hide();
    page->deleteLater(); // it may be running the handler that closed it
}

void PageStack::showTop()
{
    if (Page *page = top()) {
        layout_->setCurrentWidget(page);
        // shown() runs after every stack change, even when the same page stays on top.
        page->shown();
    }
    emit changed();
}

} // namespace tavlik
