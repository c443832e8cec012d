/*
 * Edits one field of an item through a caption above one input, a QLineEdit or, for multi-line
 * specs, a QPlainTextEdit, followed by an optional breach badge, generator and eye button. Two
 * flags drive what shows: masked_ and concealed_. restyle() reads both to set echo mode, input
 * hints, wrapping and height, and runs on each mask change and on theme or language signals.
 * conceal() keeps the real text aside in concealedValue_ and shows dots until reveal() puts it
 * back, while text() keeps returning the real value. The destructor zeroes the held value and
 * empties the input with its signals blocked.
 */
#include "ui/screens/field_editor.h"

#include "core/crypto/bytes.h"
#include "l10n/texts.h"
#include "ui/app_scope/app_scope.h"
#include "ui/theme/fonts.h"
#include "ui/theme/text_styles.h"
#include "ui/widgets/breach_badge.h"
#include "ui/widgets/icon_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace tavlik {

namespace {

// The input's vertical padding and border (theme: 12 units and 1 unit each side).
constexpr int kInputChrome = 2 * 12 + 2 * 1;

// For example, a masked single-line secret gets sensitive data, no predictive text, no
// auto-uppercase and hidden text. A "port" field only prefers numbers.
Qt::InputMethodHints hintsFor(const FieldSpec &spec, bool obscured)
{
    Qt::InputMethodHints hints = Qt::ImhNone;
    if (spec.key == QLatin1StringView("port"))
        hints |= Qt::ImhPreferNumbers;
    if (spec.secret)
        hints |= Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase;
    if (obscured)
        hints |= Qt::ImhHiddenText;
    return hints;
}

} // namespace

// Plain case-sensitive comparison: "Password" is not a generator key.
bool FieldEditor::isGeneratorKey(const QString &key)
{
    return key == u"password" || key == u"passphrase" || key == u"pin";
}

// masked_ starts from spec.secret, so only secret fields start masked.
FieldEditor::FieldEditor(AppScope &scope, const FieldSpec &spec, QString text, QWidget *parent)
    : QWidget(parent),
      scope_(scope),
      key_(spec.key),
      spec_(spec),
      masked_(spec.secret),
      caption_(new QLabel(this))
{
    auto *row = new QHBoxLayout;
    row->setSpacing(4);
    if (spec.multiline) {
        multi_ = new QPlainTextEdit(this);
        multi_->setTabChangesFocus(true);
        multi_->setPlainText(text);
        multi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        multi_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        if (spec.secret)
            multi_->setUndoRedoEnabled(false); // no copies of the secret kept for undo
        // QPlainTextEdit's own signal carries no text, so the editor re-emits it with the whole
        // plain text.
        connect(multi_, &QPlainTextEdit::textChanged, this, [this] { emit textChanged(multi_->toPlainText()); });
        row->addWidget(multi_, 1, Qt::AlignTop);
    } else {
        line_ = new QLineEdit(this);
        line_->setText(text);
        connect(line_, &QLineEdit::textChanged, this, &FieldEditor::textChanged);
        row->addWidget(line_, 1);
    }

    // The "password" key gets a generator but no badge; "passphrase" and "pin" get both, and the
    // badge follows every text change.
    const bool generatorKey = isGeneratorKey(key_);
    if (generatorKey && key_ != u"password") {
        badge_ = new BreachBadge(scope, true, this);
        badge_->setPassword(text);
        connect(this, &FieldEditor::textChanged, badge_, &BreachBadge::setPassword);
        row->addWidget(badge_, 0, Qt::AlignVCenter);
    }
    if (generatorKey) {
        generator_ = new IconButton(scope, QStringLiteral("autorenew"), {}, this);
        connect(generator_, &QToolButton::clicked, this, &FieldEditor::generatorRequested);
        row->addWidget(generator_, 0, Qt::AlignVCenter);
    }
    if (spec.secret) {
        eye_ = new IconButton(scope, QStringLiteral("visibility"), {}, this);
        // While concealed, the eye does not unmask; it emits revealRequested, and only reveal()
        // brings the value back.
        connect(eye_, &QToolButton::clicked, this, [this] {
            if (concealed_)
                emit revealRequested();
            else
                setMasked(!masked_);
        });
        row->addWidget(eye_, 0, Qt::AlignVCenter);
    }

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(caption_);
    column->addLayout(row);

    connect(&scope_, &AppScope::themeChanged, this, &FieldEditor::restyle);
    connect(&scope_, &AppScope::languageChanged, this, &FieldEditor::restyle);
    restyle();
}

FieldEditor::~FieldEditor() { wipe(); }

QWidget *FieldEditor::input() const
{
    if (multi_)
        return multi_;
    return line_;
}

// While concealed, this returns the held value, not the dots in the input.
QString FieldEditor::text() const
{
    if (concealed_)
        return concealedValue_;
    return multi_ ? multi_->toPlainText() : line_->text();
}

void FieldEditor::conceal()
{
    // A second conceal would store the dots as the value, so it is ignored.
    if (concealed_)
        return;
    concealedValue_ = text();
    concealed_ = true;
    masked_ = true;
    // The same twelve bullets are shown whatever the value's length.
    const QString dots(12, QChar(0x2022));
    if (multi_) {
        multi_->setPlainText(dots);
        multi_->setReadOnly(true);
    } else {
        line_->setText(dots);
        line_->setReadOnly(true);
    }
    restyle();
}

void FieldEditor::reveal()
{
    if (!concealed_)
        return;
    // Cleared before the text is restored, so listeners of textChanged that call text() read the
    // input's real value, not the held copy.
    concealed_ = false;
    if (multi_) {
        multi_->setReadOnly(false);
        multi_->setPlainText(concealedValue_);
    } else {
        line_->setReadOnly(false);
        line_->setText(concealedValue_);
    }
    // The held copy is overwritten before being emptied.
    zeroString(&concealedValue_);
    concealedValue_.clear();
    // A revealed value shows unmasked.
    masked_ = false;
    restyle();
}

void FieldEditor::setText(const QString &text)
{
    if (multi_) {
        multi_->setPlainText(text);
        // The cursor moves to the end, leaving no selection over the generated text.
        multi_->moveCursor(QTextCursor::End);
    } else {
        line_->setText(text);
        line_->deselect();
        line_->end(false);
    }
}

void FieldEditor::setMasked(bool masked)
{
    if (masked_ == masked)
        return;
    masked_ = masked;
    restyle();
}

// Only a line edit shows dots; a masked multi-line field shows its first line instead.
bool FieldEditor::obscured() const { return line_ && masked_; }

int FieldEditor::visibleLines() const
{
    if (!multi_)
        return 1;
    // A masked multi-line field shows 1 line; unmasked it shows kUnmaskedLines.
    return masked_ ? 1 : kUnmaskedLines;
}

void FieldEditor::restyle()
{
    const AppLocalizations &l10n = scope_.l10n();
    const QString caption = fieldLabel(key_, l10n);
    // The caption shows upper-cased, while the accessible name keeps the caption as written.
    caption_->setText(caption.toUpper());
    applyTextStyle(caption_, labelSmallCaps(scope_.tokens()));

    QWidget *field = input();
    field->setFont(spec_.mono ? secretStyle(scope_.tokens(), 15).font : textFont(15));
    field->setAccessibleName(caption);
    field->setInputMethodHints(hintsFor(spec_, obscured()));
    // Like a password field while the text is dots; input methods otherwise
    // (a note may be typed in any script).
    field->setAttribute(Qt::WA_InputMethodEnabled, !obscured());
    if (line_)
        line_->setEchoMode(obscured() ? QLineEdit::Password : QLineEdit::Normal);
    if (multi_) {
        // Masked, a multi-line secret shows its first line only, unwrapped.
        multi_->setLineWrapMode(masked_ ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
        multi_->setVerticalScrollBarPolicy(masked_ ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
        fitHeight();
    }
    if (generator_) {
        generator_->setTip(l10n.generatorTitle());
        generator_->setIconSize(QSize(19, 19));
    }
    if (eye_) {
        eye_->setIconName(masked_ ? QStringLiteral("visibility") : QStringLiteral("visibility_off"));
        // No tooltip over the eye; screen readers still hear what it does.
        eye_->setToolTip({});
        eye_->setAccessibleName(masked_ ? l10n.reveal() : l10n.hide());
    }
}

void FieldEditor::fitHeight()
{
    const int lines = visibleLines();
    // For example, with a line spacing of 20, six lines and a document margin of 4, the height is
    // 120 + 8 + 26 = 154; masked, it is 20 + 8 + 26 = 54.
    const int height =
        multi_->fontMetrics().lineSpacing() * lines + 2 * int(multi_->document()->documentMargin()) + kInputChrome;
    multi_->setFixedHeight(height);
    // Scrolled to the top so that the single visible line is the first one.
    if (masked_)
        multi_->verticalScrollBar()->setValue(0);
}

void FieldEditor::wipe()
{
    // Texts are implicitly shared with the item they came from or went to
    // (the model's own copy): only what the editor alone holds is
    // overwritten; the inputs are emptied and dropped with the editor.
    zeroString(&concealedValue_);
    // Clearing the input would otherwise emit textChanged to the badge and the owner during
    // destruction.
    const QSignalBlocker quiet(input()); // nobody listens any more
    if (line_)
        line_->clear();
    else if (multi_)
        multi_->clear();
}

} // namespace tavlik
