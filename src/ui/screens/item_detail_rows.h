#pragma once

// The two special rows of the item detail view: the live one-time code and
// the recovery phrase revealed word by word after the master password.

#include <QWidget>

#include <memory>

class QLabel;

namespace tavlik {

class AppScope;
class Button;
class IconButton;
class TimerHandle;
class TotpRing;

// The caption, the live code with its ring, and a copy button that copies
// the code of the current window (never the stored key).
class TotpRow : public QWidget {
    Q_OBJECT
public:
    TotpRow(AppScope &scope, QString key, QWidget *parent = nullptr);
    ~TotpRow() override;
    TotpRing *ring() const { return ring_; }
    IconButton *copyButton() const { return copy_; }
    void copyCode();

private:
    void refresh();

    AppScope &scope_;
    QString key_;
    QLabel *caption_;
    TotpRing *ring_;
    IconButton *copy_;
};

// The words of a wallet's recovery phrase: hidden until the master password
// is given again, then numbered chips for `revealSeconds`; never copied.
class SeedRow : public QWidget {
    Q_OBJECT
public:
    SeedRow(AppScope &scope, QString phrase, QWidget *parent = nullptr);
    ~SeedRow() override;
    bool revealed() const { return revealed_; }
    QStringList words() const { return words_; }
    Button *revealButton() const { return reveal_; }
    // The chips shown now ("1 word", …), empty while hidden.
    QStringList chipTexts() const;
    void startReveal();

private:
    void refresh();
    void setRevealed(bool revealed);

    AppScope &scope_;
    QStringList words_;
    bool revealed_ = false;
    QLabel *caption_;
    QLabel *warning_;
    Button *reveal_;
    QWidget *chips_;
    QLabel *neverCopied_;
    std::unique_ptr<TimerHandle> hide_;
};

} // namespace tavlik
