#pragma once
// What the main window hands to the controllers of its commands: the shared
// connection, the window their dialogs stand over, the organisation a command
// is for, and the commit of what is being typed before a command acts.

#include "data/institutions.h"

#include <functional>
#include <optional>

class QWidget;

namespace qira {

class Database;

struct CommandContext {
    Database &db;
    QWidget *window;
    std::function<std::optional<Institution>()> currentInstitution;
    // Throws DbError when what was typed cannot be stored.
    std::function<void()> commitPendingEdits;
};

} // namespace qira
