#pragma once

// One folder level without a heading and without expansion: folders first, then the files
// that pass the extension filter, each group sorted by name. Used to read the favourite folder;
// it takes no part in selections or operations.

#include "FileBrowserBase.h"

class FileBrowserNavigator final : public FileBrowserBase {
public:
    FileBrowserNavigator();

    Path currentPath() const override;

    // Lists currentPath into callback, rows numbered from 0.
    void tree(const RowCallback& callback) const;

private:
    Path m_current; // sub-folder below the root that is listed; empty: the root
};
