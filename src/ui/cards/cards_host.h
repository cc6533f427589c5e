#pragma once
// What file cards ask of the set card that owns them and of the window.
// A file card holds its owner as a guarded pointer and the window is found
// as the first ancestor that implements CardsHost; later card features
// extend both.

#include <QList>
#include <QWidget>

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

// What file cards ask of the window; the defaults offer nothing.
class CardsHost {
public:
    virtual ~CardsHost() = default;
    // Moves the highlight to the next (+1) or previous (-1) set card; false
    // when the window does not offer keyboard navigation.
    virtual bool _nav_card(int step) { return false; }
    // The highlighted set card after a move, or null.
    virtual FileCardOwner* _nav_focus_card() { return nullptr; }
    // Opens the window's inspector on a file at a detail level (3: facts);
    // false when the window has none.
    virtual bool open_preview(const QString& path, int level) { return false; }
    // Re-applies the marking mode and keep rule to `cards` alone, without
    // rebuilding virtual slots when `materialize` is false; false when the
    // window cannot (the card then suggests its keeper itself).
    virtual bool apply_current_mode(bool materialize, const std::vector<SetCardView*>& cards) { return false; }
    // Opens the side panel on the keep-rule control and focuses it; false
    // when the window has none (can_focus_keep_rule says so beforehand).
    virtual bool focus_keep_rule() { return false; }
    virtual bool can_focus_keep_rule() const { return false; }

protected:
    CardsHost() = default;
};

}  // namespace plx_ui
