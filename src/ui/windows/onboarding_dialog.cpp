/*
 * Shows a short modal tour as a stack of prebuilt pages under a fixed header, with dots and Skip,
 * Back and Next below. The constant page table drives the content, and the current page number is
 * the single state that navigation changes. After each change the stack, dots and buttons are
 * brought in line with that number by one method. Page texts carry named fields that are filled
 * with the labels of the real controls when a page is built.
 */
#include "ui/windows/onboarding_dialog.h"

#include "i18n/i18n.h"
#include "ui/kit/brand_mark.h"
#include "ui/kit/host/host_lookup.h"
#include "ui/kit/widget_helpers.h"
#include "ui/theme/colours.h"
#include "ui/theme/icons.h"
#include "ui/windows/windows_host.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace plx_ui {

namespace {

// One row of the tour's content: an icon name, then translation keys for the texts, not the texts
// themselves.
struct TourPage {
    const char* icon;
    const char* title;
    const char* body;
    const char* button;   // null: none
    // True adds the grid of feature chips below the body.
    bool features;
};
// The order here is the order of the tour. A row's index is also its index in the stack and in
// titles_.
constexpr std::array<TourPage, 3> PAGES = {{
    {"search", "ob_t1", "ob_b1", "ob_choose", false},
    {"compare", "ob_t2", "ob_b2", nullptr, false},
    {"check", "ob_t3", "ob_b3", nullptr, true},
}};
// Follows from the table, so the page loop, the dots and the end of the tour adapt when a row is
// added or removed.
constexpr int LAST = int(PAGES.size()) - 1;

}  // namespace

// Only the inserted labels are escaped; the surrounding text is rich text and keeps its own
// markup. A field in braces that has no entry in tour_control_labels stays in the text as it is.
QString tour_body(const char* key) {
    QString text = plx_i18n::tr(key);
    for (const auto& [field, label] : tour_control_labels())
        text.replace(QLatin1Char('{') + field + QLatin1Char('}'), label.toHtmlEscaped());
    return text;
}

std::vector<std::pair<QString, QString>> tour_control_labels() {
    // The footer's removal button as it reads before anything is marked,
    // named in running text without the ellipsis that says a choice follows
    // (the sentence's own full stop follows it).
    QString act = plx_i18n::tr_n("fv_act_0", 2, {{"who", plx_i18n::tr_n("fv_who_dups", 2)}});
    // Cuts only the single character U+2026; a translation that ends in three full stops keeps
    // them.
    if (act.endsWith(QChar(0x2026))) act.chop(1);
    return {
        {QStringLiteral("add"), plx_i18n::tr("pn_empty_add")},
        {QStringLiteral("scan"), plx_i18n::tr("pn_scan")},
        {QStringLiteral("strength"), plx_i18n::tr("match_strength")},
        {QStringLiteral("exact"), plx_i18n::tr("strength_end_exact")},
        {QStringLiteral("extras"), plx_i18n::tr("select_all_extras")},
        {QStringLiteral("act"), act},
        {QStringLiteral("undo"), plx_i18n::tr("undo")},
        {QStringLiteral("protected"), plx_i18n::tr("pn_prot_dirs_row")},
    };
}

namespace {

QWidget* header_band(QWidget* parent) {
    auto* band = new QFrame(parent);
    band->setObjectName(QStringLiteral("ObHeader"));
    // The rule names the band by its object name because QLabel is itself a QFrame: a plain QFrame
    // rule would also give the labels inside the gradient and the bottom line.
    band->setStyleSheet(QStringLiteral("QFrame#ObHeader { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, "
                                       "stop:0 %1, stop:1 %2); border: none; border-bottom: 1px solid %3; }")
                            .arg(_rgba(_pal(plx_theme::Token::accent), 0.20),
                                 _rgba(_pal(plx_theme::Token::accent2), 0.12), _pal(plx_theme::Token::border)));
    auto* row = new QHBoxLayout(band);
    row->setContentsMargins(24, 16, 24, 16);
    row->setSpacing(12);
    auto* mark = new QLabel(band);
    mark->setFixedSize(40, 40);
    mark->setPixmap(quobrix_mark_pixmap(40));
    row->addWidget(mark);
    auto* names = new QVBoxLayout;
    names->setSpacing(0);
    auto* product = new QLabel(QStringLiteral("Quobrix"), band);
    product->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 800; color: %1; background: transparent;")
                               .arg(_pal(plx_theme::Token::text)));
    auto* subtitle = new QLabel(plx_i18n::tr("brand_subtitle"), band);
    subtitle->setTextFormat(Qt::PlainText);
    subtitle->setStyleSheet(QStringLiteral("font-size: 12px; color: %1; background: transparent;")
                                .arg(_pal(plx_theme::Token::text_dim)));
    names->addWidget(product);
    names->addWidget(subtitle);
    row->addLayout(names, 1);
    return band;
}

}  // namespace

// The pages are built before the first update_chrome, which closes the constructor because it uses
// the stack, the dots and both navigation buttons.
OnboardingDialog::OnboardingDialog(QWidget* main) : QDialog(main), main_(main) {
    setWindowTitle(plx_i18n::tr("welcome") + QStringLiteral(" \U0001F44B"));
    setModal(true);
    resize(600, 520);
    // The application's sheet gives plain buttons no disabled look; Back is
    // disabled on the first page and must read so.
    setStyleSheet(QStringLiteral("QPushButton:flat:disabled { color: %1; }").arg(_pal(plx_theme::Token::disabled_ink)));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header_band(this));

    stack_ = new QStackedWidget(this);
    // Added in index order, so page_ can serve directly as the stack's index.
    for (int i = 0; i <= LAST; ++i) stack_->addWidget(build_page(i));
    column->addWidget(stack_, 1);

    dots_ = new QLabel(this);
    dots_->setAlignment(Qt::AlignCenter);
    dots_->setTextFormat(Qt::PlainText);
    column->addWidget(dots_);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(20, 6, 20, 14);
    skip_ = new QPushButton(plx_i18n::tr("skip"), this);
    skip_->setFlat(true);
    // Skip accepts just as finishing the tour does, so the dialog's result code does not tell the
    // two apart.
    connect(skip_, &QPushButton::clicked, this, &QDialog::accept);
    footer->addWidget(skip_);
    footer->addStretch(1);
    back_ = new QPushButton(_back_arrow() + u' ' + plx_i18n::tr("back"), this);
    back_->setFlat(true);
    connect(back_, &QPushButton::clicked, this, &OnboardingDialog::go_back);
    footer->addWidget(back_);
    // Created without a text; update_chrome gives it one that depends on the page.
    next_ = new QPushButton(this);
    next_->setObjectName(QStringLiteral("ScanBtn"));
    next_->setDefault(true);
    connect(next_, &QPushButton::clicked, this, &OnboardingDialog::go_next);
    footer->addWidget(next_);
    column->addLayout(footer);
    update_chrome();
}

// Builds one page from its table row and records its title, and any button or chips, in the
// members the accessors return. The index must lie in 0..LAST, as it is not checked here.
QWidget* OnboardingDialog::build_page(int index) {
    const TourPage& tour_page = PAGES[std::size_t(index)];
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(30, 24, 30, 12);
    column->setSpacing(0);

    auto* icon = new QLabel(page);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(plx_theme::make_icon(QString::fromLatin1(tour_page.icon), plx_theme::icon_ink(true), 32).pixmap(32, 32));
    column->addWidget(icon);

    auto* title = new QLabel(plx_i18n::tr(tour_page.title), page);
    title->setTextFormat(Qt::RichText);   // its entities show as characters
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    title->setStyleSheet(QStringLiteral("font-size: 19px; font-weight: 800; color: %1;").arg(_pal(plx_theme::Token::accent)));
    column->addWidget(title);
    titles_.push_back(title);
    column->addSpacing(8);

    auto* body = new QLabel(tour_body(tour_page.body), page);
    body->setTextFormat(Qt::RichText);
    body->setAlignment(Qt::AlignCenter);
    body->setWordWrap(true);
    body->setStyleSheet(QStringLiteral("font-size: 14px; color: %1;").arg(_pal(plx_theme::Token::text)));
    column->addWidget(body);

    if (tour_page.button) {
        column->addSpacing(14);
        // A single member holds this button, so it fits one page with a button; a second such row
        // in the table would overwrite the pointer.
        choose_ = new QPushButton(plx_i18n::tr(tour_page.button), page);
        choose_->setObjectName(QStringLiteral("ScanBtn"));
        choose_->setCursor(Qt::PointingHandCursor);
        // Otherwise the button would become the dialog's default while it has the focus, and Enter
        // would open the picker instead of going to the next page.
        choose_->setAutoDefault(false);
        connect(choose_, &QPushButton::clicked, this, [this] {
            // The host is looked up at the click, not when the page is built; without one the
            // click does nothing. The tour does not turn the page here.
            if (auto* host = host_of<FolderPickHost>(main_)) host->choose_folder();
        });
        column->addWidget(choose_, 0, Qt::AlignHCenter);
    }
    if (tour_page.features) {
        column->addSpacing(14);
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(8);
        grid->setVerticalSpacing(7);
        // The hairline keeps the chips apart from the page in the light
        // theme, whose elevated ground is the dialog's own white.
        const QString chip_style = QStringLiteral("padding: 4px 12px; border-radius: 8px; font-size: 12px; color: %1; "
                                                  "background: %2; border: 1px solid %3;")
                                       .arg(_pal(plx_theme::Token::text), _pal(plx_theme::Token::elevated),
                                            _rgba(_pal(plx_theme::Token::border), 0.35));
        for (std::size_t i = 0; i < ONBOARDING_FEATURES.size(); ++i) {
            const QString name = plx_i18n::tr(ONBOARDING_FEATURES[i]);
            auto* chip = new QLabel(QStringLiteral("\u2713 ") + name, page);
            chip->setTextFormat(Qt::PlainText);
            chip->setStyleSheet(chip_style);
            // Three chips to a row: with eight features the last one, index 7, lands in row 2,
            // column 1, counted from zero.
            grid->addWidget(chip, int(i / 3), int(i % 3), Qt::AlignCenter);
            chips_.push_back(chip);
        }
        // Equal stretches on both sides keep the grid at its natural width in the middle instead
        // of spreading its columns over the page.
        auto* centred = new QHBoxLayout;
        centred->addStretch(1);
        centred->addLayout(grid);
        centred->addStretch(1);
        column->addLayout(centred);
    }
    // Takes up the spare height, so the icon and title start at the same place on short and long
    // pages.
    column->addStretch(1);
    return page;
}

// Back is disabled on the first page, but this method is public, so the guard keeps a direct call
// from taking page_ below zero.
void OnboardingDialog::go_back() {
    if (page_ == 0) return;
    --page_;
    update_chrome();
}

void OnboardingDialog::go_next() {
    // On the last page the same button ends the tour, so page_ does not go past LAST.
    if (page_ >= LAST) {
        accept();
        return;
    }
    ++page_;
    update_chrome();
}

// Derives the visible state from page_ alone, so it has to run after each change of page_; nothing
// else moves the stack.
void OnboardingDialog::update_chrome() {
    stack_->setCurrentIndex(page_);
    const bool rtl = isRightToLeft();
    QStringList dots;
    // On the second of three pages this gives hollow, filled, hollow. On the first it gives
    // filled, hollow, hollow, which the reversal below turns round for right-to-left reading.
    for (int i = 0; i <= LAST; ++i) dots << (i == page_ ? QStringLiteral("\u25CF") : QStringLiteral("\u25CB"));
    // The first page's dot on the side the reading starts from; the dots
    // hold no letter to set their direction, so it is set here.
    if (rtl) std::reverse(dots.begin(), dots.end());
    // U+200E is the left-to-right mark. It fixes the line's direction, so the list reversed above
    // is not turned round once more when it is drawn.
    dots_->setText((rtl ? QStringLiteral("\u200E") : QString()) + dots.join(QStringLiteral("   ")));
    back_->setEnabled(page_ > 0);
    next_->setText(page_ == LAST ? plx_i18n::tr("get_started") : plx_i18n::tr("next") + u' ' + _forward_arrow());
}

}  // namespace plx_ui
