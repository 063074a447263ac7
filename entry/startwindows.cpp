#include "entry/startwindows.h"
#include "entry/uAddFil.h"
#include "entry/uData.h"

namespace qira {

void WidgetStartWindows::openMainWindow() { qira::openMainWindow(); }

void WidgetStartWindows::openBranchNameWindow() { qira::openBranchNameWindow(); }

} // namespace qira
