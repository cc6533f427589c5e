// The lookups of a picture's copies and the folder-copy findings inside the
// window: their controllers over the result model and the review's
// controllers, and the ResultsHost operations the side panel reaches them by.

#include "ui/review/folder_copies.h"
#include "ui/review/lookup.h"
#include "ui/review/render.h"
#include "ui/shell/lookup_bridge.h"
#include "ui/shell/main_window.h"
#include "ui/shell/review_bridge.h"
#include "ui/shell/view_bridge.h"

namespace plx_ui {

void MainWindow::_make_lookup() {
    lookup_bridge_ = std::make_unique<LookupBridge>(*this);
    FolderCopiesHosts fh;
    fh.model = &results;
    fh.render = render_;
    fh.selection = selection_;
    fh.scan = review_bridge_.get();
    fh.toasts = this;
    fh.host = lookup_bridge_.get();
    fh.dialog_parent = this;
    folder_copies_ = new FolderCopiesController(std::move(fh), this);

    LookupHosts lh;
    lh.model = &results;
    lh.render = render_;
    lh.view = view_;
    lh.chrome = review_bridge_.get();
    lh.toasts = this;
    lh.picker = this;
    lh.host = lookup_bridge_.get();
    lh.picker_parent = this;
    lookup_ = new LookupController(std::move(lh), this);
    render_->lookup = lookup_;
}

std::int64_t MainWindow::_folder_copies_count() { return std::int64_t(folder_copies_->_folder_copies.size()); }
std::int64_t MainWindow::_redundant_folders_count() {
    return std::int64_t(folder_copies_->_redundant_folders.size());
}

bool MainWindow::_show_folder_copies() {
    folder_copies_->_show_folder_copies();
    return true;
}

bool MainWindow::_show_redundant_folders() {
    folder_copies_->_show_redundant_folders();
    return true;
}

bool MainWindow::_find_copies_of_image() {
    lookup_->_find_copies_of_image();
    return true;
}

}  // namespace plx_ui
