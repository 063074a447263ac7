#pragma once
// The busy cursor over the program's windows while a connection waits for the
// database: another instance's restore holds it for a moment, and a window that
// stops answering without a sign looks hung.

namespace qira {

// Sets the data layer's wait hook (DbLockFile::setWaitHook) so that the busy
// cursor shows from the start of such a wait to its end.
void installBusyCursorForDatabaseWaits();

} // namespace qira
