#pragma once
// The keep rule in force and the marking mode, for code that marks copies
// (cards, the review pane, the bulk actions) without reading the window's
// controls.

#include <QString>

namespace plx_ui {

class KeepRuleHost {
public:
    virtual ~KeepRuleHost() = default;
    // The key of the rule that picks each set's keeper ("smart", "quality",
    // "sharp", "res", "largest", "newest" or "oldest").
    virtual QString _keep_rule_key() const = 0;
    // True while the rule marks the copies (automatic marking); false while
    // the user picks them by hand.
    virtual bool _marking_is_automatic() const = 0;
};

}  // namespace plx_ui
