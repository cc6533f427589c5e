#pragma once
// What file cards ask of the set card that owns them and of the window.
// A file card holds its owner as a guarded pointer and the window is found
// as the first ancestor that implements CardsHost; later card features
// extend both.

#include "core/models.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

namespace plx_ui {

class SetCardView;
class ThumbnailCard;

// The set card that built a row of file cards.
class FileCardOwner {
public:
    virtual ~FileCardOwner() = default;
    // The file cards in display order; destroyed ones left out.
    virtual QList<ThumbnailCard*> file_cards() const = 0;
    // The owner as a widget, for the guarded pointer the cards keep.
    virtual QWidget* owner_widget() = 0;
};

// What file cards ask of the window. Every call is the window's to answer;
// a host without one of these features says so in its answer.
class CardsHost {
public:
    virtual ~CardsHost() = default;
    // Moves the highlight to the next (+1) or previous (-1) set card; false
    // when the window does not offer keyboard navigation.
    virtual bool _nav_card(int step) = 0;
    // The highlighted set card after a move, or null.
    virtual FileCardOwner* _nav_focus_card() = 0;
    // Opens the window's inspector on a file at a detail level (3: facts);
    // false when the window has none.
    virtual bool open_preview(const QString& path, int level) = 0;
    // Re-applies the marking mode and keep rule to `cards` alone, without
    // rebuilding virtual slots when `materialize` is false; false when the
    // window cannot (the card then suggests its keeper itself).
    virtual bool apply_current_mode(bool materialize, const std::vector<SetCardView*>& cards) = 0;
    // Opens the side panel on the keep-rule control and focuses it; false
    // when the window has none (can_focus_keep_rule says so beforehand).
    virtual bool focus_keep_rule() = 0;
    virtual bool can_focus_keep_rule() const = 0;
    // Declares `path_a` never a duplicate of `path_b`; false when the window
    // has no such store.
    virtual bool ignore_one_pair(const QString& path_a, const QString& path_b) = 0;
    // The set's number as its card's header shows it (counted from 1 in the
    // render order); nothing when the card is not among the window's
    // rendered set cards.
    virtual std::optional<int> set_number_of(const QWidget* set_card) const = 0;
    // The last scan's MD5 digest of a file; nothing when it has none.
    virtual std::optional<QString> scanned_md5_of(const QString& path) = 0;
    // The copy the window keeps of `set` under `rule` (protection first); a
    // null record when none can be worked out; nothing when the window does
    // not pick keepers.
    virtual std::optional<plx_models::PhotoPtr> _pick_best(const plx_models::PhotoSet& set, const QString& rule) = 0;

protected:
    CardsHost() = default;
};

}  // namespace plx_ui
