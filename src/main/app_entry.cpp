#include "main/app_entry.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QScreen>
#include <QVBoxLayout>

namespace tavlik {

namespace {

void prepareWindow(QMainWindow &window)
{
    window.setWindowTitle(QStringLiteral("Tavlik"));
    window.setMinimumSize(kWindowMinWidth, kWindowMinHeight);
    window.resize(kWindowWidth, kWindowHeight);
    if (const QScreen *screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), QSize(kWindowWidth, kWindowHeight).boundedTo(
                                  screen->availableGeometry().size()));
        frame.moveCenter(screen->availableGeometry().center());
        window.setGeometry(frame);
    }
}

// Stands in for the app root until the interface lands.
QWidget *placeholder()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *title = new QLabel(QStringLiteral("Tavlik"));
    QFont font = title->font();
    font.setPointSize(28);
    font.setBold(true);
    title->setFont(font);
    title->setAlignment(Qt::AlignCenter);
    layout->addStretch();
    layout->addWidget(title);
    layout->addStretch();
    return page;
}

} // namespace

void startApp(QMainWindow &window)
{
    prepareWindow(window);
    window.setCentralWidget(placeholder());
}

} // namespace tavlik
