#pragma once
// What start-up hands the main window once it is shown: the folders named on
// the command line. The window adds the existing ones to its folder list and,
// when any was given and nothing runs, starts a scan of the list.

#include <QStringList>

namespace plx_ui {

class LaunchHost {
public:
    virtual ~LaunchHost() = default;
    // Splits each text into paths (quoted paths separated by blanks), adds
    // every existing folder, warns about the rest; with `scan`, starts a scan
    // when a folder was given and no scan or removal runs. Answers the number
    // of folders added; an empty list does nothing.
    virtual int receive_folders(const QStringList& paths, bool scan = true) = 0;
};

}  // namespace plx_ui
