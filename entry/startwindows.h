#pragma once
// The first windows of the program, as the data module opens them.

#include "data/dm.h"

namespace qira {

class WidgetStartWindows : public StartWindows {
public:
    void openMainWindow() override;
    void openBranchNameWindow() override;
};

} // namespace qira
