/*
 * Generates passwords in a panel made of a read-only result with a strength gauge, three mode
 * buttons, a length slider and character switches. Below these sit Regenerate and a main button. A
 * control change builds new GeneratorOptions and goes through apply(), which zeroes the old text,
 * generates text_ and calls refresh(). refresh() writes the options back into the controls with
 * their signals blocked, so no update re-enters apply(). Style sheets are set only in restyle(),
 * on theme change. In form mode the main button emits used(text), otherwise it copies the text as
 * a secret. showGeneratorSheet puts a form-mode panel in a dialog or sheet and returns the used
 * text, or nothing.
 */
#include "ui/screens/generator_panel.h"

#include "core/crypto/bytes.h"
#include "ui/app_scope/app_scope.h"
#include "ui/theme/fonts.h"
#include "ui/theme/text_styles.h"
#include "ui/widgets/bottom_sheet.h"
#include "ui/widgets/button.h"
#include "ui/widgets/strength_gauge.h"
#include "ui/widgets/switch_toggle.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QSlider>
#include <QTextEdit>
#include <QVBoxLayout>

namespace tavlik {

namespace {

// modes_ and refresh()'s modeNames are both indexed by size_t(mode), so the three values are taken
// as 0, 1 and 2 in this order.
constexpr GeneratorMode kModes[] = {GeneratorMode::password, GeneratorMode::pronounceable, GeneratorMode::pin};

} // namespace

GeneratorPanel::GeneratorPanel(AppScope &scope, bool useForm, GeneratorMode initialMode, QWidget *parent)
    : QWidget(parent),
      scope_(scope),
      useForm_(useForm),
      result_(new QTextEdit(this)),
      gauge_(new StrengthGauge(scope, this)),
      lengthCaption_(new QLabel(this)),
      slider_(new QSlider(Qt::Horizontal, this)),
      lengthValue_(new QLabel(this)),
      uppercase_(new SwitchToggle(scope, this)),
      digits_(new SwitchToggle(scope, this)),
      symbols_(new SwitchToggle(scope, this)),
      regenerate_(new Button(scope, {}, looks::outlinedButton, this)),
      main_(new Button(scope, {}, looks::filledButton, this))
{
    // 1. The result, selectable, with its strength.
    auto *box = resultBox_ = new QFrame(this);
    box->setObjectName(QStringLiteral("generatorResult"));
    box->setAttribute(Qt::WA_StyledBackground);
    result_->setReadOnly(true);
    result_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    result_->setWordWrapMode(QTextOption::WrapAnywhere); // long passwords have no spaces
    result_->setFrameShape(QFrame::NoFrame);
    result_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    result_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    result_->setContextMenuPolicy(Qt::NoContextMenu);
    result_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    result_->installEventFilter(this); // refits its height to its width
    auto *boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(18, 18, 18, 18);
    boxColumn->setSpacing(10);
    boxColumn->addWidget(result_);
    boxColumn->addWidget(gauge_);

    // 2. The mode, one of three.
    auto *modeRow = new QHBoxLayout;
    modeRow->setSpacing(8);
    auto *modeGroup = new QButtonGroup(this);
    for (const GeneratorMode mode : kModes) {
        auto *button = new Button(scope, {}, looks::segmentButton, this);
        button->setCheckable(true);
        modeGroup->addButton(button);
        modeRow->addWidget(button, 1);
        modes_[size_t(mode)] = button;
        // Clicking the mode already active does nothing; a new mode also resets the length to that
        // mode's default.
        connect(button, &QPushButton::clicked, this, [this, mode] {
            if (mode != options_.mode)
                apply(options_.copyWith(mode, defaultLength(mode)));
        });
    }

    // 3. The length.
    auto *lengthRow = new QHBoxLayout;
    lengthRow->setSpacing(12);
    lengthValue_->setFixedWidth(32);
    lengthValue_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lengthRow->addWidget(lengthCaption_);
    lengthRow->addWidget(slider_, 1);
    lengthRow->addWidget(lengthValue_);
    slider_->setSingleStep(1);
    slider_->setPageStep(1);
    // refresh() sets the slider with its signals blocked; this guard also skips values equal to
    // the current length.
    connect(slider_, &QSlider::valueChanged, this, [this](int length) {
        if (length != options_.length)
            apply(options_.copyWith({}, length));
    });

    // 4. The character switches.
    auto *switches = new QHBoxLayout;
    switches->setSpacing(16);
    switches->addWidget(uppercase_);
    switches->addWidget(digits_);
    switches->addWidget(symbols_);
    switches->addStretch();
    // Like the mode and slider calls, each switch passes {} for the options it does not set and
    // its own value in its own position.
    connect(uppercase_, &QCheckBox::toggled, this, [this](bool on) { apply(options_.copyWith({}, {}, {}, {}, on)); });
    connect(digits_, &QCheckBox::toggled, this, [this](bool on) { apply(options_.copyWith({}, {}, on)); });
    connect(symbols_, &QCheckBox::toggled, this, [this](bool on) { apply(options_.copyWith({}, {}, {}, on)); });

    // 5. Regenerate, and copy or use.
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    regenerate_->setIconName(QStringLiteral("autorenew"));
    main_->setIconName(useForm_ ? QString() : QStringLiteral("content_copy"));
    buttons->addWidget(regenerate_, 1);
    buttons->addWidget(main_, 1);
    // Same options, new text.
    connect(regenerate_, &QPushButton::clicked, this, [this] { apply(options_); });
    // Form mode hands the text to the caller through used(); otherwise it goes to the scope's
    // secret copy.
    connect(main_, &QPushButton::clicked, this, [this] {
        if (useForm_) {
            emit used(text_);
        } else {
            scope_.copySecret(text_);
        }
    });

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(box);
    column->addLayout(modeRow);
    column->addLayout(lengthRow);
    column->addLayout(switches);
    column->addLayout(buttons);

    // The mode buttons are created in a loop, so the tab order is set explicitly from the result
    // down to the main button.
    setTabOrder(result_, modes_[0]);
    setTabOrder(modes_[0], modes_[1]);
    setTabOrder(modes_[1], modes_[2]);
    setTabOrder(modes_[2], slider_);
    setTabOrder(slider_, uppercase_);
    setTabOrder(uppercase_, digits_);
    setTabOrder(digits_, symbols_);
    setTabOrder(symbols_, regenerate_);
    setTabOrder(regenerate_, main_);

    connect(&scope_, &AppScope::themeChanged, this, [this] {
        restyle();
        refresh();
    });
    connect(&scope_, &AppScope::languageChanged, this, &GeneratorPanel::refresh);
    restyle();
    // The options are set before the first apply(), so the panel has a text and the slider its
    // range before it is shown.
    options_.mode = initialMode;
    options_.length = defaultLength(initialMode);
    apply(options_);
}

GeneratorPanel::~GeneratorPanel() { zeroString(&text_); }

// The previous text is zeroed before being replaced.
void GeneratorPanel::apply(const GeneratorOptions &options)
{
    options_ = options;
    zeroString(&text_);
    text_ = generatePassword(options_);
    refresh();
}

// Colours and fixed faces, once per theme: style sheets re-polish, which
// is too much for every step of the slider.
void GeneratorPanel::restyle()
{
    const TavlikTokens &tokens = scope_.tokens();
    resultBox_->setStyleSheet(
        QStringLiteral("QFrame#generatorResult { background: %1; border: 1px solid %2; border-radius: 12px; }")
            .arg(tokens.surface.name(), tokens.border.name()));
    result_->setStyleSheet(QStringLiteral("QTextEdit { border: none; background: transparent; padding: 0; color: %1; }")
                               .arg(tokens.text.name()));
    lengthCaption_->setFont(textFont(14, 600));
    lengthValue_->setFont(monoFont(14));
    lengthValue_->setStyleSheet(QStringLiteral("color: %1;").arg(tokens.textMuted.name()));
}

void GeneratorPanel::refresh()
{
    const AppLocalizations &l10n = scope_.l10n();
    const TavlikTokens &tokens = scope_.tokens();
    const bool pin = options_.mode == GeneratorMode::pin;

    // The controls show the options of the text: none of these updates may
    // feed back into apply().
    const QSignalBlocker sliderQuiet(slider_);
    const QSignalBlocker upperQuiet(uppercase_);
    const QSignalBlocker digitsQuiet(digits_);
    const QSignalBlocker symbolsQuiet(symbols_);

    // A PIN shows at 30, anything else at 20.
    result_->setFont(secretStyle(tokens, pin ? 30 : 20).font);
    result_->setPlainText(text_);
    result_->setAlignment(Qt::AlignCenter);
    result_->setAccessibleName(l10n.generatorTitle());
    fitResult();
    gauge_->setPassword(text_);

    const QString modeNames[] = {l10n.generatorPassword(), l10n.generatorPronounceable(), l10n.generatorPin()};
    for (const GeneratorMode mode : kModes) {
        Button *button = modes_[size_t(mode)];
        button->setText(modeNames[size_t(mode)]);
        button->setChecked(mode == options_.mode);
    }

    lengthCaption_->setText(l10n.generatorLength());
    // The range is set before the value because setValue clamps. For example, a PIN length of 6
    // would become 8 if set while the password range of 8 to 64 still held.
    slider_->setRange(pin ? 4 : 8, pin ? 12 : 64);
    slider_->setValue(options_.length);
    slider_->setAccessibleName(l10n.generatorLength());
    lengthValue_->setText(QString::number(options_.length));

    uppercase_->setText(l10n.generatorUppercase());
    digits_->setText(l10n.generatorDigits());
    symbols_->setText(l10n.generatorSymbols());
    uppercase_->setChecked(options_.uppercase);
    digits_->setChecked(options_.digits);
    symbols_->setChecked(options_.symbols);
    // A PIN hides uppercase and digits; symbols show only in password mode, so pronounceable hides
    // them too.
    uppercase_->setVisible(!pin);
    digits_->setVisible(!pin);
    symbols_->setVisible(options_.mode == GeneratorMode::password);

    regenerate_->setText(l10n.generatorRegenerate());
    main_->setText(useForm_ ? l10n.generatorUse() : l10n.copy());
}

// Only resizes of the result are watched, so its height follows its width.
bool GeneratorPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == result_ && event->type() == QEvent::Resize)
        fitResult();
    return QWidget::eventFilter(watched, event);
}

void GeneratorPanel::fitResult()
{
    // As tall as the wrapped text, so the box never scrolls.
    result_->document()->setTextWidth(result_->width() > 0 ? result_->width() : 400);
    result_->setFixedHeight(int(result_->document()->size().height()) + 4);
}

// The panel inside a scroll area as tall as the panel wants (the layer
// limits it to the window).
class FittedScroll : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    // The hint follows the panel's own hint, so the layer can size the scroll area to the whole
    // panel.
    QSize sizeHint() const override
    {
        const QSize inner = widget() ? widget()->sizeHint() : QSize();
        return {inner.width(), inner.height() + 2};
    }
};

// The panel opens in form mode, on the PIN mode when pin is set. Any result other than kUsed, such
// as a cancel or dismissal, leaves chosen empty, so the caller gets nothing.
QCoro::Task<std::optional<QString>> showGeneratorSheet(AppScope &scope, QWidget *host, bool pin)
{
    const ChoiceLayer choice = dialogOrSheet(scope, host);
    Overlay *layer = choice.layer;
    QVBoxLayout *column = choice.column;
    layer->setObjectName(QStringLiteral("generatorSheet"));
    column->addWidget(layer->dialogTitle([&scope] { return scope.l10n().generatorTitle(); }));
    auto *panel = new GeneratorPanel(scope, true, pin ? GeneratorMode::pin : GeneratorMode::password);
    auto *scroll = new FittedScroll(layer->panel());
    // The panel resizes with the scroll area's width, and horizontal scrolling is off, so only
    // height can scroll.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(panel);
    column->addWidget(scroll);

    std::optional<QString> chosen;
    constexpr int kUsed = 1;
    QObject::connect(panel, &GeneratorPanel::used, layer, [layer, &chosen](const QString &text) {
        chosen = text;
        layer->finish(kUsed);
    });
    layer->open(panel->mainButton());
    QCoro::Task<int> waiting = layer->result();
    co_await waiting;
    co_return chosen;
}

} // namespace tavlik
