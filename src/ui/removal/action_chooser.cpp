/*
 * Lets the user pair an action (copy, move, delete or zip) with a place, and keeps Confirm
 * disabled until the two fit. The constructor builds the widgets once, checks the starting buttons
 * and only then connects the signals and calls sync(). From there a change of verb or place, or a
 * path taken in choose(), leads to sync(), which derives visibility, the place line and the
 * Confirm button from the checked buttons and `dest`. No file is copied, moved or deleted here:
 * the caller acts on `verb`, which is written on Confirm, and on `dest`.
 */
#include "ui/removal/action_chooser.h"

#include "core/display_format.h"
#include "core/member_key.h"
#include "core/path_text.h"
#include "engine/decode/image_open.h"
#include "i18n/i18n.h"
#include "platform/file_identity.h"
#include "ui/kit/widget_state.h"
#include "ui/kit/host/picker.h"
#include "ui/removal/removal_messages.h"
#include "ui/services/safe_text.h"

#include <QButtonGroup>
#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

namespace plx_ui {

namespace {

inline constexpr int LIST_MAX_H = 280;
// The order must match `keys` in the constructor, which pairs verb and label by index. The words
// are also compared in sync() and handed to the caller through `verb`, so they are not translated.
const char* const VERBS[] = {"copy", "move", "delete", "zip"};

QString t(const char* english) { return plx_i18n::trt(QString::fromUtf8(english)); }

// A small picture of a real file for its tile; members and files that do not
// decode show "?".
QImage tile_picture(const QString& path, int width, int height) {
    if (plx_const::is_member_key(path)) return {};
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // size() can answer without decoding the pixels, so the budget test below costs little. Its
    // product is taken in 64 bits: 50000 x 50000 is 2.5 billion and would overflow an int.
    const QSize full = reader.size();
    // A canvas over the display budget shows "?": Qt would decode it whole
    // on this thread before scaling it down.
    if (full.isValid() && std::int64_t(full.width()) * full.height() > plx_hashing::DISPLAY_MAX_PIXELS) return {};
    // Must be set before read(), which then delivers the small image directly: 4000 x 3000 asked
    // for at 80 x 80 gives 80 x 60.
    if (full.isValid()) reader.setScaledSize(full.scaled(width, height, Qt::KeepAspectRatio));
    return reader.read();
}

}  // namespace

ActionChooserDialog::ActionChooserDialog(std::vector<PlainCard> cards, const QString& population, bool allow_delete,
                                         QWidget* parent, const QString& preset, bool singles)
    : QDialog(parent), cards_(std::move(cards)) {
    setWindowTitle(t("Action on {what}").replace(QStringLiteral("{what}"), population));
    setMinimumWidth(520);
    setMaximumWidth(700);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(20, 20, 20, 20);
    root->setSpacing(12);

    // Only known sizes add to the total, a negative one as 0, while the count takes in every card:
    // sizes 500 and -1 plus a card without info give 3 files and 500 bytes.
    std::int64_t total = 0;
    for (const PlainCard& c : cards_)
        if (c.info) total += std::max<std::int64_t>(0, c.info->size);
    const qsizetype n = qsizetype(cards_.size());
    auto* header = new QLabel(plx_i18n::tr_n("dl_n_marked", n,
                                             {{"n", plx_i18n::group_num(n)}, {"size", plx_const::human_size(total)}}),
                              this);
    header->setObjectName(QStringLiteral("ConfirmHeader"));
    header->setTextFormat(Qt::PlainText);
    root->addWidget(header);

    if (singles) {
        auto* sub = new QLabel(plx_i18n::tr_n("sg_no_other_copy", n, {{"n", plx_i18n::group_num(n)}}), this);
        sub->setObjectName(QStringLiteral("ConfirmSub"));
        sub->setWordWrap(true);
        sub->setTextFormat(Qt::PlainText);
        root->addWidget(sub);
        warn_ = new QLabel(QStringLiteral("⚠  ") + plx_i18n::tr("sg_nothing_left"), this);
        warn_->setObjectName(QStringLiteral("ConfirmWarn"));
        warn_->setWordWrap(true);
        warn_->setTextFormat(Qt::PlainText);
        // Hidden until sync() shows it for delete or move. `warn_` remains null without `singles`,
        // so code that uses it must test it first.
        warn_->setVisible(false);
        root->addWidget(warn_);
    }

    auto* what = new QLabel(t("What to do"), this);
    what->setObjectName(QStringLiteral("Eyebrow"));
    root->addWidget(what);
    auto* verb_row = new QHBoxLayout;
    verbs_ = new QButtonGroup(this);
    const char* const keys[] = {"act_copy", "act_move", "act_delete", "act_zip"};
    for (int i = 0; i < 4; ++i) {
        if (!allow_delete && QLatin1String(VERBS[i]) == QLatin1String("delete")) continue;
        auto* b = new QRadioButton(plx_i18n::tr(keys[i]), this);
        b->setProperty("verb", QString::fromLatin1(VERBS[i]));
        verbs_->addButton(b);
        verb_row->addWidget(b);
    }
    verb_row->addStretch(1);
    root->addLayout(verb_row);
    // verb_button() finds nothing for an unknown preset, nor for "delete" when `allow_delete` held
    // that button back. Copy, which is always built, then steps in, so that one verb is checked
    // from the start.
    QRadioButton* preset_button = verb_button(preset);
    (preset_button ? preset_button : verb_button(QStringLiteral("copy")))->setChecked(true);

    auto* where = new QLabel(t("Where"), this);
    where->setObjectName(QStringLiteral("Eyebrow"));
    root->addWidget(where);
    auto* place_row = new QHBoxLayout;
    auto* places = new QButtonGroup(this);
    recycle_ = new QRadioButton(plx_i18n::tr("del_recycle_rec"), this);
    folder_ = new QRadioButton(t("A folder I choose"), this);
    places->addButton(recycle_);
    places->addButton(folder_);
    recycle_->setChecked(true);
    choose_ = new QPushButton(this);
    choose_->setFlat(true);
    choose_->setObjectName(QStringLiteral("Ghost"));
    place_row->addWidget(recycle_);
    place_row->addWidget(folder_);
    place_row->addWidget(choose_);
    place_row->addStretch(1);
    root->addLayout(place_row);
    place_ = new QLabel(this);
    place_->setObjectName(QStringLiteral("MiniLabel"));
    place_->setWordWrap(true);
    place_->setTextFormat(Qt::PlainText);
    root->addWidget(place_);

    auto* goes = new QLabel(plx_i18n::tr("sg_what_goes"), this);
    goes->setObjectName(QStringLiteral("Eyebrow"));
    root->addWidget(goes);
    if (cards_.size() > std::size_t(CHOOSER_TILES_MAX)) {
        auto* list = new QListWidget(this);
        list->setSelectionMode(QAbstractItemView::NoSelection);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setMaximumHeight(LIST_MAX_H);
        for (const PlainCard& c : cards_) {
            if (!c.info) continue;
            auto* item = new QListWidgetItem(QStringLiteral("%1   ·   %2")
                                                 .arg(plx_const::base_name(c.info->path), plx_const::human_size(c.info->size)),
                                             list);
            // Tooltips read rich text unless told otherwise: a name is never markup.
            item->setToolTip(_as_plain(c.info->path));
        }
        root->addWidget(list);
    } else {
        tiles_ = true;
        auto* area = new QScrollArea(this);
        area->setWidgetResizable(true);
        area->setFrameShape(QFrame::NoFrame);
        auto* inner = new QWidget(area);
        auto* grid = new QGridLayout(inner);
        grid->setSpacing(8);
        grid->setContentsMargins(4, 4, 4, 4);
        QFrame* first = nullptr;
        for (std::size_t i = 0; i < cards_.size(); ++i) {
            QFrame* tile = _confirm_mini({cards_[i].info, {}, tile_picture}, std::nullopt, inner);
            if (!first) first = tile;
            grid->addWidget(tile, int(i / 4), int(i % 4));
        }
        // Gives the spare height to the first row below the tiles, so they keep to the top: 5
        // cards fill rows 0 and 1, and (5 + 3) / 4 = 2.
        grid->setRowStretch(int((cards_.size() + 3) / 4), 1);
        area->setWidget(inner);
        area->setMaximumHeight(LIST_MAX_H);
        // Keeps a full row of tiles in view: the tile's height plus the grid's top and bottom
        // margins of 4, capped so that the minimum cannot exceed the maximum set above.
        if (first) area->setMinimumHeight(std::min(LIST_MAX_H, first->sizeHint().height() + 4 + 4 + 2));
        root->addWidget(area);
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(plx_i18n::tr("cancel"), this);
    cancel->setFlat(true);
    cancel->setObjectName(QStringLiteral("Ghost"));
    confirm_ = new QPushButton(t("Confirm"), this);
    confirm_->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm_);
    root->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirm_, &QPushButton::clicked, this, [this] {
        verb = checked_verb();
        accept();
    });
    // Connected only after the starting checks, because sync() uses labels and buttons that did
    // not exist at that point. A change of choice toggles one button off and another on; testing
    // `on` runs sync() once for it.
    connect(verbs_, &QButtonGroup::buttonToggled, this, [this](QAbstractButton*, bool on) {
        if (on) sync();
    });
    connect(places, &QButtonGroup::buttonToggled, this, [this](QAbstractButton*, bool on) {
        if (on) sync();
    });
    connect(choose_, &QPushButton::clicked, this, &ActionChooserDialog::choose);
    sync();
}

QString ActionChooserDialog::checked_verb() const {
    QAbstractButton* b = verbs_->checkedButton();
    return b ? b->property("verb").toString() : QStringLiteral("copy");
}

QRadioButton* ActionChooserDialog::verb_button(const QString& v) const {
    for (QAbstractButton* b : verbs_->buttons())
        if (b->property("verb").toString() == v) return static_cast<QRadioButton*>(b);
    return nullptr;
}

bool ActionChooserDialog::path_needed() const {
    return !(checked_verb() == u"delete" && recycle_->isChecked());
}

void ActionChooserDialog::sync() {
    const QString v = checked_verb();
    const bool deleting = v == u"delete";
    recycle_->setVisible(deleting);
    folder_->setVisible(deleting);
    if (!deleting && !folder_->isChecked()) {
        // Checking the folder button would make the group emit buttonToggled and enter sync()
        // again from inside itself. The exclusive group still unchecks the Recycle Bin button
        // while its signals are blocked.
        const QSignalBlocker quiet(folder_->group());
        folder_->setChecked(true);
    }
    if (warn_) warn_->setVisible(deleting || v == u"move");
    const bool needed = path_needed();
    // A ZIP name is no folder and a folder no ZIP: a switch between the two
    // kinds drops the choice.
    const QString kind = v == u"zip" ? QStringLiteral("zip") : QStringLiteral("folder");
    if (dest && dest_kind_ != kind) dest.reset();
    choose_->setVisible(needed);
    choose_->setText(v == u"zip" ? t("Choose ZIP…") : t("Choose folder…"));
    if (!needed) {
        // Going to the Recycle Bin must clear a folder chosen earlier, since an empty `dest` is
        // how the caller recognises that place.
        dest.reset();
        place_->setText(plx_i18n::tr("recycle_note"));
    } else {
        place_->setText(dest ? *dest : t("Nothing chosen yet"));
    }
    confirm_->setEnabled(!needed || dest.has_value());
    confirm_->setObjectName(deleting || v == u"move" ? QStringLiteral("Danger") : QStringLiteral("ScanBtn"));
    repolish(confirm_);
}

void ActionChooserDialog::choose() {
    Picker& picker = picker_of(this);
    if (checked_verb() == u"zip") {
        QString path = picker.pick_save_file(this, t("Choose ZIP…"), QDir::homePath(), t("ZIP archive (*.zip)"));
        if (path.isEmpty()) return;
        // The suffix goes on before the existence test, so that the name tested is the one used:
        // "photos" is looked up as "photos.zip", while "Photos.ZIP" stays as typed.
        if (!path.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive)) path += QStringLiteral(".zip");
        if (plx_platform::entry_status(path, false)) {
            place_->setText(t("That archive already exists — choose a new name."));
            // Leaves without sync(), which would overwrite the message just shown.
            return;
        }
        dest = path;
        // Must be recorded before sync(), which drops a `dest` whose kind differs from the checked
        // verb's; on a first choice the kind is still empty.
        dest_kind_ = QStringLiteral("zip");
    } else {
        const QString folder = picker.pick_folder(this, plx_i18n::tr("consolidate_pick"), QDir::homePath());
        if (folder.isEmpty()) return;
        dest = folder;
        dest_kind_ = QStringLiteral("folder");
    }
    sync();
}

}  // namespace plx_ui
