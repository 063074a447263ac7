/*
 * Forwards each start-window request to a free function.
 */
#include "entry/startwindows.h"
#include "entry/branchnamewindow.h"
#include "entry/mainwindow.h"

namespace qira {

// Without qira:: this would call itself endlessly.
void WidgetStartWindows::openMainWindow() { qira::openMainWindow(); }

void WidgetStartWindows::openBranchNameWindow() { qira::openBranchNameWindow(); }

} // namespace qira
