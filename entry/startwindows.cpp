#include "startwindows.h"
#include "uAddFil.h"
#include "uData.h"

namespace qira {

void WidgetStartWindows::openMainWindow() { qira::openMainWindow(); }

void WidgetStartWindows::openBranchNameWindow() { qira::openBranchNameWindow(); }

} // namespace qira
