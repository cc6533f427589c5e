#pragma once
// The file viewers the review opens, so that review and window code never
// include the viewers' headers: the cards implement this (card_viewers()),
// tests fake it. Every viewer runs modally over `parent` and reports what
// the user did through the callbacks it was given. GUI thread only.

#include "core/models.h"

#include <QString>

#include <functional>
#include <optional>
#include <utility>

class QWidget;

namespace plx_ui {

// What the preview of one file is opened with.
struct PreviewRequest {
    QString path;                                  // the file shown first
    // The file's set as the window holds it (a related group keeps its label
    // and title); nothing: the file alone.
    std::optional<plx_models::PhotoSet> group;
    // Marks or unmarks that copy; empty: no mark button.
    std::function<void(const plx_models::PhotoPtr& record)> on_mark;
    // Keeps only that copy; true when it did, and the preview then closes.
    // Empty: no keep button.
    std::function<bool(const plx_models::PhotoPtr& record)> on_keep_only;
    std::optional<int> level;                      // a fixed info level; nothing: the photo level
    std::optional<QString> md5;                    // the opened file's MD5 digest
    std::optional<int> set_no;                     // the set's number counted from 1
    std::optional<QString> keeper;                 // the keeper's path
};

// What the compare window is opened with.
struct CompareRequest {
    plx_models::PhotoSet group;                    // the set as the window holds it
    // The content digest of a path from the last scan; empty: none known.
    std::function<std::optional<QString>(const QString& path)> md5_of;
    std::optional<int> set_no;                     // the set's number counted from 1
    std::optional<int> unresolved;                 // sets without a marked copy yet
    std::optional<int> set_total;                  // sets in the results
};

// How the compare window ended. Rejected (Close, Escape): every other field
// is to be ignored. At most one of `chosen` and `keep_both` is set; "Next
// set" sets neither.
struct CompareOutcome {
    bool accepted = false;
    plx_models::PhotoPtr chosen;                   // keep this copy alone, mark the others
    std::optional<std::pair<plx_models::PhotoPtr, plx_models::PhotoPtr>> keep_both;   // keep these two
    bool want_next = false;                        // open the next set afterwards
};

class Viewers {
public:
    virtual ~Viewers() = default;
    // Runs the preview modally; answers the dialog's result (accepted after
    // a successful "keep only this").
    virtual int open_preview(QWidget* parent, const PreviewRequest& request) = 0;
    // Steps through the copies of `set` one large picture at a time; with a
    // parent that removes files, a copy can be protected or removed there.
    virtual void open_slideshow(QWidget* parent, const plx_models::PhotoSet& set) = 0;
    // Shows two copies and their pixel difference side by side.
    virtual void open_diff(QWidget* parent, const plx_models::PhotoPtr& a, const plx_models::PhotoPtr& b) = 0;
    // Runs the compare window modally over two copies of the set and answers
    // what the user chose; the caller applies it.
    virtual CompareOutcome open_compare(QWidget* parent, const CompareRequest& request) = 0;

protected:
    Viewers() = default;
};

}  // namespace plx_ui
